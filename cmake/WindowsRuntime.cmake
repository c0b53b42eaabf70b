# The Windows build's programs, its own and the tests', go to bin/ with the
# DLLs and Qt plugins they load, so that each runs where it was built (under
# Wine in the tests). The packages take their DLLs from the programs'
# imports instead (packaging/windows/make-packages).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(mingw_runtime /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
set(runtime_dlls
    ${STATION_WIN_SYSROOT}/bin/Qt6Core.dll ${STATION_WIN_SYSROOT}/bin/Qt6Gui.dll
    ${STATION_WIN_SYSROOT}/bin/Qt6Widgets.dll ${STATION_WIN_SYSROOT}/bin/Qt6Test.dll
    ${STATION_WIN_SYSROOT}/bin/libcrypto-3-x64.dll ${STATION_WIN_SYSROOT}/bin/libssl-3-x64.dll
    ${STATION_WIN_SYSROOT}/bin/libpq.dll
    ${mingw_runtime}/libstdc++-6.dll ${mingw_runtime}/libgcc_s_seh-1.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
add_custom_target(windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/platforms
        ${CMAKE_BINARY_DIR}/bin/styles ${CMAKE_BINARY_DIR}/bin/imageformats
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${runtime_dlls} ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
        ${STATION_WIN_SYSROOT}/plugins/platforms/qwindows.dll
        ${STATION_WIN_SYSROOT}/plugins/platforms/qoffscreen.dll ${CMAKE_BINARY_DIR}/bin/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
        ${STATION_WIN_SYSROOT}/plugins/styles/qwindowsvistastyle.dll ${CMAKE_BINARY_DIR}/bin/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${STATION_WIN_SYSROOT}/plugins/imageformats/qgif.dll
        ${STATION_WIN_SYSROOT}/plugins/imageformats/qjpeg.dll
        ${STATION_WIN_SYSROOT}/plugins/imageformats/qico.dll ${CMAKE_BINARY_DIR}/bin/imageformats
    VERBATIM)
