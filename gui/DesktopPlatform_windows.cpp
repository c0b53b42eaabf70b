/*
 * The Windows side of the desktop questions: a session is always assumed, the system's program
 * folders come from its environment variables, and the user's data folder is LOCALAPPDATA, else
 * Qt's generic data location.
 */
#include "DesktopPlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool HasDesktopSession()
{
    return true;
}

// Program Files, in its 64-bit and 32-bit places; the folder names are the
// system's, whatever the language of Windows.
bool IsSystemProgramFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (const char* variable : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
        const QString system = qEnvironmentVariable(variable);
        // Skipping an unset variable keeps an empty root from matching every path.
        if (system.isEmpty())
            continue;
        const QString root = QDir::cleanPath(QDir::fromNativeSeparators(system));
        // Case is ignored, as Windows paths ignore it; the added slash keeps C:/Program Files
        // Extra from matching C:/Program Files.
        if (path.compare(root, Qt::CaseInsensitive) == 0 ||
            path.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString UserDataFolder()
{
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return QDir::fromNativeSeparators(local);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
