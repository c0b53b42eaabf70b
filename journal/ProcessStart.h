#pragma once

#include <QString>

// What tells one running process from another on this machine, for
// WriterIdentity: the system's boot, the process's id, and when it started.

// The current boot of the system; empty where the system does not tell.
QString BootIdentity();

qint64 CurrentProcessId();

// When the running process pid started, as a text that differs for a later
// process given the same pid; empty for a process that is gone, or dead and
// not yet reaped.
QString ProcessStartTime(qint64 pid);
