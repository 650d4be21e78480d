// Idle cost of the client beside a bare QWebEngineView: after both settle, the CPU share of each process tree
// and the wake-ups of each program's own process (voluntary context switches of all its threads) per second.
//
// Run with a display: xvfb-run -a build/bench/bin/idle_bench. The client runs on its emulated devices and the
// shipped pages, with HOME and XDG_* in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

constexpr int kSettleMs = 10000;
constexpr int kMeasureMs = 10000;

struct Sample {
    double cpuSeconds = 0;  // the whole process tree
    double switches = 0;    // voluntary context switches of the root process's threads
};

Sample sampleTree(qint64 root)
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
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parentOf[pid] = fields[1].toLongLong();
        cpuOf[pid] = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
    }
    Sample sample;
    for (const auto& [pid, cpu] : cpuOf) {
        for (qint64 p = pid; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
            if (p == root) {
                sample.cpuSeconds += cpu;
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
                sample.switches += line.mid(24).trimmed().toDouble();
        }
    }
    return sample;
}

void measure(benchmark::State& state, const char* label, const QString& program, const QStringList& arguments)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(name, home.path() + "/" + QString::fromLatin1(name).toLower());
    for (const char* name : {"xdg_runtime_dir", "xdg_config_home", "xdg_cache_home", "xdg_data_home"})
        QDir(home.path()).mkpath(name);
    QFile::setPermissions(home.path() + "/xdg_runtime_dir", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(home.path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(program, arguments);
        if (!child.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QThread::msleep(kSettleMs);
        const Sample before = sampleTree(child.processId());
        QThread::msleep(kMeasureMs);
        const Sample after = sampleTree(child.processId());
        child.kill();
        child.waitForFinished();
        const double seconds = kMeasureMs / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["cpu_share"] = (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["wakeups_per_s"] = (after.switches - before.switches) / seconds;
        std::printf("%s: CPU %.2f%% of a core, %.1f wake-ups/s of its own process\n", label,
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds,
                    (after.switches - before.switches) / seconds);
    }
}

void BM_IdleBareView(benchmark::State& state)
{
    measure(state, "bare view", QCoreApplication::applicationFilePath(), {"--bare-view"});
}
BENCHMARK(BM_IdleBareView)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleClient(benchmark::State& state)
{
    measure(state, "client", QStringLiteral(CLIENT_PATH), {});
}
BENCHMARK(BM_IdleClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The reference: a plain view with a small page, nothing of ours.
int runBareView(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setHtml("<!DOCTYPE html><html><body style='background:#222529;color:#ddd'>idle</body></html>");
    view.resize(1000, 680);
    view.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bare-view") == 0)
            return runBareView(argc, argv);
    }
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
