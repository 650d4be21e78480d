// Start-up of the real client with its shipped pages and emulated devices: the time from starting the process
// until the main page has listed the devices (it then stores the device it shows as "PageLastDevice" in
// conf.ini). The first start of a run makes the browser's profile; the later ones find it.
//
// Run with a display: xvfb-run -a build/bench/bin/startup_bench
#include "bench/support/qt_main.h"
#include "bench/support/user_environment.h"
#include "tests/support/client_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTimeoutMs = 30000;

// The user's folders, kept across the starts of one run as a user's would be.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

bool devicesShown(const QString& confPath)
{
    QFile conf(confPath);
    return conf.open(QIODevice::ReadOnly) && conf.readAll().contains("PageLastDevice=");
}

void BM_StartToDevicesShown(benchmark::State& state)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        QTemporaryDir appDir;
        if (!clienttest::installClient(appDir.path()) || !clienttest::copyShippedPages(appDir.filePath("skn.dat"))) {
            state.SkipWithError("the client could not be installed");
            return;
        }
        QProcess client;
        client.setProcessEnvironment(bench::clientEnvironment(home().path(), appDir.path()));
        client.setWorkingDirectory(appDir.path());
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        client.start(appDir.filePath("Quenmar"), QStringList());
        bool shown = false;
        while (!(shown = devicesShown(appDir.filePath("conf.ini"))) && clock.elapsed() < kTimeoutMs
               && client.state() != QProcess::NotRunning)
            QThread::msleep(5);
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        clienttest::stopClient(client);
        if (!shown) {
            state.SkipWithError("the main page never listed the devices");
            return;
        }
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
    }
    if (!seconds.empty()) {
        // The first start, which makes the browser's profile, before the starts are put in order.
        state.counters["first_s"] = seconds.front();
        std::sort(seconds.begin(), seconds.end());
        state.counters["median_s"] = seconds[seconds.size() / 2];
        std::printf("start to devices shown: fastest %.2f s, median %.2f s, slowest %.2f s (%zu starts)\n",
                    seconds.front(), seconds[seconds.size() / 2], seconds.back(), seconds.size());
    }
}
BENCHMARK(BM_StartToDevicesShown)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
