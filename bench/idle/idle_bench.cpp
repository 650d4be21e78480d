// Idle cost of the client beside a bare QWebEngineView: after each settles, the CPU share and the wake-ups
// (voluntary context switches of every thread) per second of its whole process tree, the engine's processes
// included. The client runs twice on its emulated devices in the main window's size: with the shipped pages,
// and with a quiet page that listens to the device events and has no timers, which leaves what the client's
// native side and the engine cost.
//
// Run with a display: xvfb-run -a build/bench/bin/idle_bench. HOME and XDG_* go to a temporary folder.
#include "bench/support/process_tree.h"
#include "bench/support/qt_main.h"
#include "bench/support/user_environment.h"
#include "tests/support/client_process.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// A first start makes the browser's profile and compiles the page: its engine stays busy for some 20 s.
constexpr int kSettleMs = 30000;
constexpr int kMeasureMs = 20000;

// The figures of one program, by its label, for the summary at the end.
struct IdleFigures {
    double cpuShare = 0;
    double wakeupsPerSecond = 0;
};
std::map<std::string, IdleFigures> results;

// Wake-ups per second between two samples, by process label. A thread that started in between counts all
// its wake-ups; one that ended in between counts none.
std::map<QString, double> wakeupsByProcess(const bench::ProcessTreeSample& before,
                                           const bench::ProcessTreeSample& after, double seconds)
{
    std::map<QString, double> byLabel;
    for (const auto& [tid, entry] : after.switchesByThread) {
        const auto earlier = before.switchesByThread.find(tid);
        const double start = earlier == before.switchesByThread.end() ? 0 : earlier->second.second;
        byLabel[entry.first] += (entry.second - start) / seconds;
    }
    return byLabel;
}

// Starts program in workingDirectory, lets it settle, and measures its process tree while it idles.
void measure(benchmark::State& state, const char* label, const QString& program, const QStringList& arguments,
             const QProcessEnvironment& env, const QString& workingDirectory)
{
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(workingDirectory);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(program, arguments);
        if (!child.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QThread::msleep(kSettleMs);
        const bench::ProcessTreeSample before = bench::sampleProcessTree(child.processId());
        QThread::msleep(kMeasureMs);
        const bench::ProcessTreeSample after = bench::sampleProcessTree(child.processId());
        const std::map<QString, double> byProcess = wakeupsByProcess(before, after, kMeasureMs / 1000.0);
        clienttest::stopClient(child);
        const double seconds = kMeasureMs / 1000.0;
        IdleFigures figures{bench::treeCpuSecondsBetween(before, after) / seconds, 0};
        for (const auto& entry : byProcess)
            figures.wakeupsPerSecond += entry.second;
        state.SetIterationTime(seconds);
        state.counters["cpu_share"] = figures.cpuShare;
        state.counters["wakeups_per_s"] = figures.wakeupsPerSecond;
        QStringList parts;
        for (const auto& [process, wakeups] : byProcess)
            parts << QStringLiteral("%1 %2").arg(process).arg(wakeups, 0, 'f', 1);
        std::printf("%s: CPU %.2f%% of a core, %.1f wake-ups/s of its process tree (%s)\n", label,
                    100.0 * figures.cpuShare, figures.wakeupsPerSecond, qPrintable(parts.join(QStringLiteral(", "))));
        results[label] = figures;
    }
}

void BM_IdleBareView(benchmark::State& state)
{
    QTemporaryDir home;
    measure(state, "bare view", QCoreApplication::applicationFilePath(), {"--bare-view"},
            bench::isolatedUserEnvironment(home.path()), home.path());
}
BENCHMARK(BM_IdleBareView)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The client installed in a fresh application folder with the given page package maker.
template <typename MakePages>
void measureClient(benchmark::State& state, const char* label, MakePages makePages)
{
    QTemporaryDir home;
    QTemporaryDir appDir;
    if (!clienttest::installClient(appDir.path()) || !makePages(appDir.filePath("skn.dat"))) {
        state.SkipWithError("the client could not be installed");
        return;
    }
    measure(state, label, appDir.filePath("Quenmar"), {}, bench::clientEnvironment(home.path(), appDir.path()),
            appDir.path());
}

void BM_IdleClientShippedPages(benchmark::State& state)
{
    measureClient(state, "client, shipped pages", [](const QString& package) {
        return bool(clienttest::copyShippedPages(package));
    });
}
BENCHMARK(BM_IdleClientShippedPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleClientQuietPage(benchmark::State& state)
{
    measureClient(state, "client, quiet page", [](const QString& package) {
        return bool(clienttest::packPages(QStringLiteral(QUIET_PAGES_DIR), package));
    });
}
BENCHMARK(BM_IdleClientQuietPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Each client run beside the bare view.
void printSummary()
{
    const auto bare = results.find("bare view");
    if (bare == results.end())
        return;
    std::printf("idle, whole process trees beside the bare view (%.1f wake-ups/s, CPU %.2f%%):\n",
                bare->second.wakeupsPerSecond, 100.0 * bare->second.cpuShare);
    for (const auto& [label, figures] : results) {
        if (label != bare->first)
            std::printf("  %-22s %5.1f wake-ups/s (x%.1f), CPU %.2f%%\n", (label + ":").c_str(),
                        figures.wakeupsPerSecond, figures.wakeupsPerSecond / bare->second.wakeupsPerSecond,
                        100.0 * figures.cpuShare);
    }
}

// The reference: a plain view with a small page in the main window's size, nothing of ours.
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
    return bench::runWithCoreApplication(argc, argv, printSummary);
}
