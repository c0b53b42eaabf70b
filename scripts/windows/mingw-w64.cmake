# Cross-building for Windows x64 with Debian's MinGW-w64 (POSIX threads).
# STATION_WIN_SYSROOT names the sysroot scripts/windows/sysroot built: Qt,
# OpenSSL, SQLite, libpq and ZXing-C++ for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

if(NOT STATION_WIN_SYSROOT AND DEFINED ENV{STATION_WIN_SYSROOT})
    set(STATION_WIN_SYSROOT $ENV{STATION_WIN_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${STATION_WIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools (moc, uic, rcc) are the Linux host's own, from Debian.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# pkg-config reads the sysroot's .pc files only.
if(STATION_WIN_SYSROOT)
    set(ENV{PKG_CONFIG_LIBDIR} ${STATION_WIN_SYSROOT}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
