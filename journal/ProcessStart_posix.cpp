#include "ProcessStart.h"

#include <QFile>
#include <QList>
#include <unistd.h>

namespace {

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

} // namespace

QString BootIdentity()
{
    return QString::fromLatin1(ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))
        .trimmed();
}

qint64 CurrentProcessId()
{
    return ::getpid();
}

// The start time in clock ticks since boot: the 22nd field of
// /proc/<pid>/stat, the 20th after the command name (which may hold spaces
// and parentheses, hence the last ")"). A zombie (state Z or X) is gone.
QString ProcessStartTime(qint64 pid)
{
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X")
        return {};
    return QString::fromLatin1(fields[19]);
}
