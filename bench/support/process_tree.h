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
    std::map<qint64, double> cpuSecondsByProcess;  // the root and every process below it, by process id
    double rootCpuSeconds = 0;                     // the root alone
    // Voluntary context switches (wake-ups) of every thread of the root and the processes below it, by thread
    // id: its process's label ("main process" for the root, else the engine's process type; the engine's
    // renderers are forked from a zygote and keep its command line, so a zygote's child is a "renderer") and
    // the count. Threads come and go (the engine's pools end idle workers): compare two samples thread by
    // thread.
    std::map<qint64, std::pair<QString, double>> switchesByThread;
};

namespace detail {

inline QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The voluntary context switches of each thread of process pid, by thread id.
inline std::map<qint64, double> voluntarySwitches(qint64 pid)
{
    std::map<qint64, double> byThread;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray& line : readProcFile(tasks + "/" + task + "/status").split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                byThread[task.toLongLong()] = line.mid(24).trimmed().toDouble();
        }
    }
    return byThread;
}

// The engine's process type, the value of the process's "--type=" switch ("zygote", "gpu-process"); empty
// for a process without one.
inline QString processType(qint64 pid)
{
    for (const QByteArray& argument : readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0')) {
        if (argument.startsWith("--type="))
            return QString::fromLocal8Bit(argument.mid(7));
    }
    return QString();
}

} // namespace detail

// The label of process pid in the tree of root (see switchesByProcess).
inline QString processLabel(qint64 pid, qint64 root, qint64 parent)
{
    if (pid == root)
        return QStringLiteral("main process");
    const QString type = detail::processType(pid);
    if (type == QLatin1String("zygote") && parent != root)
        return QStringLiteral("renderer");
    return type.isEmpty() ? QStringLiteral("other") : type;
}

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
        const QByteArray line = detail::readProcFile("/proc/" + entry + "/stat");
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
                sample.cpuSecondsByProcess[pid] = cpu;
                const QString label = processLabel(pid, root, parentOf[pid]);
                for (const auto& [tid, switches] : detail::voluntarySwitches(pid))
                    sample.switchesByThread[tid] = {label, switches};
                break;
            }
        }
    }
    return sample;
}

// The CPU seconds the tree spent from one sample to a later one, process by process: a process that started
// in between counts whole, one that ended in between (a browser view's renderer going) is not seen.
inline double treeCpuSecondsBetween(const ProcessTreeSample& before, const ProcessTreeSample& after)
{
    double seconds = 0;
    for (const auto& [pid, cpu] : after.cpuSecondsByProcess) {
        const auto earlier = before.cpuSecondsByProcess.find(pid);
        seconds += cpu - (earlier == before.cpuSecondsByProcess.end() ? 0 : earlier->second);
    }
    return seconds;
}

} // namespace bench
