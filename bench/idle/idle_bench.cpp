// Idle cost of the client beside a bare QWebEngineView: after both settle, the CPU share of each process tree
// and the wake-ups of each program's own process (voluntary context switches of all its threads) per second.
//
// Run with a display: xvfb-run -a build/bench/bin/idle_bench. The client runs on its emulated devices and the
// shipped pages, with HOME and XDG_* in a temporary folder.
#include "bench/support/process_tree.h"
#include "bench/support/qt_main.h"
#include "bench/support/user_environment.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSettleMs = 10000;
constexpr int kMeasureMs = 10000;

void measure(benchmark::State& state, const char* label, const QString& program, const QStringList& arguments)
{
    QTemporaryDir home;
    const QProcessEnvironment env = bench::isolatedUserEnvironment(home.path());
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
        const bench::ProcessTreeSample before = bench::sampleProcessTree(child.processId());
        QThread::msleep(kMeasureMs);
        const bench::ProcessTreeSample after = bench::sampleProcessTree(child.processId());
        child.kill();
        child.waitForFinished();
        const double seconds = kMeasureMs / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["cpu_share"] = (after.treeCpuSeconds - before.treeCpuSeconds) / seconds;
        state.counters["wakeups_per_s"] = (after.rootSwitches - before.rootSwitches) / seconds;
        std::printf("%s: CPU %.2f%% of a core, %.1f wake-ups/s of its own process\n", label,
                    100.0 * (after.treeCpuSeconds - before.treeCpuSeconds) / seconds,
                    (after.rootSwitches - before.rootSwitches) / seconds);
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
    return bench::runWithCoreApplication(argc, argv);
}
