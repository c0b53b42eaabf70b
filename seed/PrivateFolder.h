#pragma once

#include "platform/FileHandle.h"

#include <QString>

// Opens a folder of the station's files (the export files, the programming
// journal: both hold what a seed reveals) as a folder of ours, never
// through a link, with the owner's rights only: missing folders on the way
// are created 0700, and an existing folder of ours that is wider is tightened
// to 0700 (an earlier station made it under the umask). A folder of another
// user, a shared (sticky) folder such as /tmp, a link or anything else is
// refused (platform/OwnFolder.h says what each means on Windows). Returns
// the folder open (closed when the handle goes), or a closed handle with the
// reason in words, such as "The folder /path/Data is a link.".
platform::FolderHandle OpenPrivateFolder(const QString& folder, QString& reason);

// The errno's text, for the reasons given to the operator.
QString ErrnoText(int error);
