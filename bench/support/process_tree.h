// CPU time and wake-ups of a process and the processes below it, read from /proc.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <map>
#include <unistd.h>

namespace bench {

struct ProcessTreeSample {
    double treeCpuSeconds = 0;  // the root and every process below it
    double rootCpuSeconds = 0;  // the root alone
    double rootSwitches = 0;    // voluntary context switches of the root's threads: its wake-ups
};

inline ProcessTreeSample sampleProcessTree(qint64 root)
{
    std::map<qint64, qint64> parentOf;
    std::map<qint64, double> cpuOf;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the command name: state, ppid, ..., utime and stime as the 12th and 13th fields.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parentOf[pid] = fields[1].toLongLong();
        cpuOf[pid] = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
    }
    ProcessTreeSample sample;
    sample.rootCpuSeconds = cpuOf.count(root) ? cpuOf[root] : 0;
    for (const auto& [pid, cpu] : cpuOf) {
        for (qint64 p = pid; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
            if (p == root) {
                sample.treeCpuSeconds += cpu;
                break;
            }
        }
    }
    const QString tasks = QStringLiteral("/proc/%1/task").arg(root);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + "/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                sample.rootSwitches += line.mid(24).trimmed().toDouble();
        }
    }
    return sample;
}

} // namespace bench
