#pragma once

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

#include <ctime>

namespace tazu::test {

// Kilobytes of one line of /proc/self/status ("VmRSS:", "VmHWM:").
inline qint64 statusKb(const QByteArray &key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Starts a new peak: the high-water mark falls back to the current size,
// which is returned, so "VmHWM:" minus it is what the process grew since.
inline qint64 resetPeakRss() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
        clearRefs.close();
    }
    return statusKb("VmRSS:");
}

// Processor time of every thread of the process so far.
inline qint64 processCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Times the threads of the process so far left the processor, waiting or
// pushed off. Builds compare by it where processor time on a shared virtual
// machine moves with the host's load.
inline qint64 processSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

} // namespace tazu::test
