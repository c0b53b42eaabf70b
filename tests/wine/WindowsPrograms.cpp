/*
 * Helpers for running the Windows build under the root's Wine: locating its .exe files, turning
 * Unix paths into Wine's Z: drive paths, copying the root's Wine prefix, ending a prefix's
 * wineserver, and starting the console program through in-root --wine.
 */
#include "WindowsPrograms.h"

#include "ChildProgram.h"

#include <QDir>
#include <QFileInfo>

QString InRoot()
{
    return QStringLiteral(STATION_SOURCE_DIR "/scripts/windows/in-root");
}

// Returns an empty string on success, otherwise a message with the failing command's start error
// and stderr.
QString CopyWinePrefix(const QString& folder)
{
    ChildProgram root(QStringLiteral(STATION_SOURCE_DIR "/scripts/windows/wine-root"),
                      {QStringLiteral("--path")});
    if (root.run() != 0)
        return QStringLiteral("no Debian 13 root: ") + root.startError() +
               QString::fromUtf8(root.errorOutput());
    // wine-root --path prints the root's folder; the prefix is its root user's .wine inside it.
    const QString prefix = QString::fromUtf8(root.output()).trimmed() + "/root/.wine";
    // If folder does not exist yet, cp -a creates it as a full copy of the prefix.
    ChildProgram copy(QStringLiteral("cp"), {QStringLiteral("-a"), prefix, folder});
    if (copy.run() != 0)
        return QStringLiteral("cannot copy the Wine prefix: ") + copy.startError() +
               QString::fromUtf8(copy.errorOutput());
    return {};
}

void EndWineSession(const QString& prefix)
{
    // Stops the wineserver of that prefix; the exit status is ignored.
    ChildProgram end(InRoot(), {QStringLiteral("wineserver"), QStringLiteral("-k")},
                     {QStringLiteral("WINEPREFIX=") + prefix});
    end.run();
}

QString WindowsProgram(const QString& name, QString* problem)
{
    // STATION_WINDOWS_BUILD, when set, replaces the default build/windows folder.
    const QByteArray build = qgetenv("STATION_WINDOWS_BUILD");
    const QString folder =
        build.isEmpty() ? QStringLiteral(STATION_SOURCE_DIR "/build/windows") : QString(build);
    const QString path = QDir(folder).filePath(QStringLiteral("bin/") + name + ".exe");
    if (!QFileInfo(path).isFile()) {
        *problem = path + " is missing: build it with ./station windows";
        return {};
    }
    return path;
}

QString WindowsPath(const QString& unixPath)
{
    // On Linux toNativeSeparators leaves slashes alone, so replace does the work: /tmp/a/b becomes
    // Z:\tmp\a\b.
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace('/', '\\');
}

std::unique_ptr<StationCommand> WindowsStationCommand(const QStringList& arguments,
                                                      const QStringList& environment)
{
    QString problem;
    const QString program = WindowsProgram(QStringLiteral("token-station-cli"), &problem);
    // A missing program fails the start, and the test with it.
    return std::make_unique<StationCommand>(
        InRoot(), QStringList{QStringLiteral("--wine"), program} + arguments, environment);
}
