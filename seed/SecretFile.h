#pragma once

#include <QByteArray>
#include <QString>

// A file named on the command line that holds a secret: a customer key, a
// PSKC key, a passphrase. It is read only when it is a small regular file
// that no other user may read: a key that others can read is no longer the
// customer's alone. Returns the reason in words when it is refused or cannot
// be read (naming what the file holds, e.g. "customer key"); empty when text
// holds the file's content. The caller wipes text.
QString ReadSecretFile(const QString& path, const QString& what, QByteArray& text);
