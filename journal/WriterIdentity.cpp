#include "WriterIdentity.h"

#include "ProcessStart.h"

#include <QStringList>

QString CurrentWriter()
{
    const QString boot = BootIdentity();
    const qint64 pid = CurrentProcessId();
    const QString start = ProcessStartTime(pid);
    if (boot.isEmpty() || start.isEmpty())
        return {};
    return QStringLiteral("%1 %2 %3").arg(boot).arg(pid).arg(start);
}

bool WriterMayBeRunning(const QString& writer)
{
    const QStringList parts = writer.split(QLatin1Char(' '));
    if (parts.size() != 3 || parts[0] != BootIdentity())
        return false;
    bool isNumber = false;
    const qint64 pid = parts[1].toLongLong(&isNumber);
    return isNumber && pid > 0 && ProcessStartTime(pid) == parts[2];
}
