#include "DesktopPlatform.h"

#include <QDir>
#include <QFileInfo>

bool HasDesktopSession()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

bool IsSystemProgramFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

// A relative XDG_DATA_HOME is ignored, as the base directory rules ask: the
// seeds would otherwise land wherever the station happened to be started.
QString UserDataFolder()
{
    const QString userData = qEnvironmentVariable("XDG_DATA_HOME");
    if (userData.isEmpty() || QDir::isRelativePath(userData))
        return QDir::homePath() + QStringLiteral("/.local/share");
    return userData;
}
