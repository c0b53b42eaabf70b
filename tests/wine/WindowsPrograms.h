#pragma once

// The Windows build's programs run from a Linux test under the Debian 13
// root's Wine (scripts/windows/in-root --wine).
//
// The build is the one STATION_WINDOWS_BUILD names, or build/windows of this
// tree. Paths given to the programs are Windows paths on Wine's Z: drive,
// which maps the machine's / (windowsPath()); in-root shows /tmp and the
// tree at the same paths inside the root.

#include "StationCommand.h"

#include <QString>
#include <QStringList>
#include <memory>

// The path of PROGRAM.exe in the Windows build; empty when it is missing
// (why in *problem).
QString WindowsProgram(const QString& name, QString* problem);

// "/tmp/x/y" as Wine's Z: drive shows it: "Z:\tmp\x\y".
QString WindowsPath(const QString& unixPath);

// A Wine prefix of the caller's own in folder, copied from the root's ready
// one: a program that shows windows needs a Wine session started with its
// X display, which a prefix shared with console programs may not have.
// Empty when made, what went wrong otherwise.
QString CopyWinePrefix(const QString& folder);
// Ends the Wine session of the prefix (its wineserver and the processes it keeps).
void EndWineSession(const QString& prefix);

// in-root, which runs a command in the Debian 13 root (--wine: under its Wine).
QString InRoot();

// token-station-cli.exe with arguments, under Wine, environment added.
std::unique_ptr<StationCommand> WindowsStationCommand(const QStringList& arguments,
                                                      const QStringList& environment);
