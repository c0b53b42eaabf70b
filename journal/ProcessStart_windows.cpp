#include "ProcessStart.h"

#include <windows.h>

// A process's creation time is a FILETIME in 100 ns steps since 1601: it
// tells a reused id on its own, across boots too, so the boot needs no
// identity of its own beyond the system's name for itself.
QString BootIdentity()
{
    return QStringLiteral("windows");
}

qint64 CurrentProcessId()
{
    return static_cast<qint64>(::GetCurrentProcessId());
}

QString ProcessStartTime(qint64 pid)
{
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return {};
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    DWORD exitCode = 0;
    const bool running = ::GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                         ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    ::CloseHandle(process);
    if (!running)
        return {};
    const quint64 ticks =
        (static_cast<quint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return QString::number(ticks);
}
