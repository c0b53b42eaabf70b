#pragma once

#include <QString>

// What the window needs to know of the desktop it runs on.

// Whether there is a desktop to show the window on. Linux: an X or Wayland
// session (or a Qt platform named outright); Windows always has one.
bool HasDesktopSession();

// Whether folder is where the system installs programs (Linux: /usr;
// Windows: Program Files), which a station never writes to, even where it
// could.
bool IsSystemProgramFolder(const QString& folder);

// The user's own folder for the data of programs: Linux $XDG_DATA_HOME, else
// ~/.local/share; Windows %LOCALAPPDATA%.
QString UserDataFolder();
