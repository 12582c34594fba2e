/*
 * Reads memory figures from the Linux /proc status file of a process and resets the peak figure
 * through clear_refs.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

namespace ovra::test {

qint64 statusKilobytes(const char* field, pid_t process)
{
    // A pid of 0 or below reads this process's own status.
    QFile status(process > 0 ? QStringLiteral("/proc/%1/status").arg(process)
                             : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 peakKilobytes()
{
    return statusKilobytes("VmHWM");
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size.
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

} // namespace ovra::test
