// Page call round trip, page-event throughput and paced input reports (CPU share and lag) through the real
// engine.
//
// Run with a display (or it falls back to the offscreen platform): xvfb-run -a build/bin/browser_bench
#include "bench/support/process_tree.h"
#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "cefclient/qcef_web_view.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kPage[] = R"(<!DOCTYPE html><html><body><script>
// Ping: every answer is followed at once by the next call, so the native side sees one round trip per call.
function ping(n) { cefQuery({request: 'ping', onSuccess: function () { ping(n + 1); }}); }
var received = 0, expected = 0;
// Paced mode: each event carries its send time (microseconds of the wall clock); the page keeps the lags.
var lags = null, lagsExpected = 0;
function expectLags(n) { lags = []; lagsExpected = n; }
setMessageCallback('onDeviceData', function (args) {
    if (lags !== null) {
        lags.push((performance.timeOrigin + performance.now()) * 1000 - Number(args[0]));
        if (lags.length === lagsExpected) {
            var all = lags;
            lags = null;
            cefQuery({request: 'lags:' + JSON.stringify(all)});
        }
        return;
    }
    if (++received === expected)
        cefQuery({request: 'events:' + received});
});
function expectEvents(n) { received = 0; expected = n; }
</script></body></html>)";

// The engine with one view on the bench page, made once for the program.
struct Browser {
    QTemporaryDir templates;
    std::unique_ptr<QCefWebView> view;
    QueryCallbackPtr pending; // the ping waiting for its answer
    QString lastRequest;
    QEventLoop* waiting = nullptr;

    Browser()
    {
        QFile page(templates.path() + "/index.html");
        page.open(QIODevice::WriteOnly);
        page.write(kPage);
        page.close();

        auto handler = QSharedPointer<ClientHandler>::create(QStringList{"bench"});
        handler->setProfile(new QWebEngineProfile(qApp)); // off the record: nothing written to disk
        handler->setTemplateRoot(templates.path());
        handler->setPageAddress("http://bench.invalid/local/index.html");
        handler->RegisterSchemeFactory(ClientApp::kScheme, ClientApp::kImageDomain);
        setClientHandler(handler);

        view = std::make_unique<QCefWebView>();
        view->resize(300, 200);
        QObject::connect(view.get(), &QCefWebView::jsMessage, [this](QString request, QueryCallbackPtr callback) {
            lastRequest = request;
            if (request == QLatin1String("ping"))
                pending = callback;
            else
                callback->Success(QString());
            if (waiting)
                waiting->quit();
        });
        view->load(QUrl("http://bench.invalid/local/index.html"));
        view->show();
        QDeadlineTimer deadline(30000);
        while (!view->isPageReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Runs the event loop until the next page call arrives.
    void waitForCall()
    {
        QEventLoop loop;
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
    }
};

Browser& browser()
{
    static Browser b;
    return b;
}

// The figures of the last run of each benchmark, printed at the end.
struct Summary {
    double medianMs = 0, p99Ms = 0;
    std::size_t calls = 0;
    double eventsPerSecond = 0;
} summary;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

void BM_PageCallRoundTrip(benchmark::State& state)
{
    Browser& b = browser();
    if (!b.view->isPageReady()) {
        state.SkipWithError("the bench page did not load");
        return;
    }
    b.view->page()->runJavaScript("ping(0);");
    b.waitForCall();
    std::vector<double> times;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        QueryCallbackPtr answer = std::move(b.pending);
        answer->Success("pong");
        b.waitForCall();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000.0);
    }
    if (!times.empty()) {
        state.counters["median_ms"] = percentile(times, 0.5);
        state.counters["p99_ms"] = percentile(times, 0.99);
        summary.medianMs = percentile(times, 0.5);
        summary.p99Ms = percentile(times, 0.99);
        summary.calls = times.size();
    }
}
BENCHMARK(BM_PageCallRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_PageEvents(benchmark::State& state)
{
    Browser& b = browser();
    if (!b.view->isPageReady()) {
        state.SkipWithError("the bench page did not load");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const QSharedPointer<ClientHandler> handler = clientHandler();
    const std::vector<BrowserPtr> target{b.view->browser()};
    double totalSeconds = 0;
    std::int64_t totalEvents = 0;
    for (auto _ : state) {
        b.view->page()->runJavaScript(QString("expectEvents(%1);").arg(count));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i)
            handler->SendEvent(target, "onDeviceData", QJsonArray{QStringLiteral("0A 0B 0C 0D 0E 0F 10 11")});
        do
            b.waitForCall();
        while (!b.lastRequest.startsWith("events:"));
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalEvents += count;
    }
    state.SetItemsProcessed(totalEvents);
    if (totalSeconds > 0) {
        state.counters["events_per_s"] = static_cast<double>(totalEvents) / totalSeconds;
        summary.eventsPerSecond = std::max(summary.eventsPerSecond, static_cast<double>(totalEvents) / totalSeconds);
    }
}
BENCHMARK(BM_PageEvents)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

std::int64_t wallMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Input reports at a steady rate from a thread of their own, as the device reader sends them: the CPU share of
// the whole process tree while they flow, and the lag from send to the page's handler.
void BM_PacedEvents(benchmark::State& state)
{
    Browser& b = browser();
    if (!b.view->isPageReady()) {
        state.SkipWithError("the bench page did not load");
        return;
    }
    const int rate = static_cast<int>(state.range(0));
    const int count = rate * 2;
    const QSharedPointer<ClientHandler> handler = clientHandler();
    const std::vector<BrowserPtr> target{b.view->browser()};
    for (auto _ : state) {
        b.view->page()->runJavaScript(QString("expectLags(%1);").arg(count));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bench::ProcessTreeSample before = bench::sampleProcessTree(getpid());
        QElapsedTimer wall;
        wall.start();
        std::thread sender([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / rate));
                handler->SendEvent(target, "onDeviceData", QJsonArray{QString::number(wallMicroseconds())});
            }
        });
        do
            b.waitForCall();
        while (!b.lastRequest.startsWith("lags:"));
        sender.join();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const bench::ProcessTreeSample after = bench::sampleProcessTree(getpid());
        const double cpu = after.treeCpuSeconds - before.treeCpuSeconds;
        const double own = after.rootCpuSeconds - before.rootCpuSeconds;
        state.SetIterationTime(seconds);

        std::vector<double> lagsMs;
        for (const QJsonValue& lag : QJsonDocument::fromJson(b.lastRequest.mid(5).toUtf8()).array())
            lagsMs.push_back(lag.toDouble() / 1000.0);
        if (!lagsMs.empty()) {
            state.counters["cpu_share"] = cpu / seconds;
            state.counters["lag_p50_ms"] = percentile(lagsMs, 0.5);
            state.counters["lag_p99_ms"] = percentile(lagsMs, 0.99);
            std::printf("paced events at %d/s: CPU %.1f%% of a core (%.1f%% in the client process), lag p50 %.2f ms, "
                        "p99 %.2f ms\n",
                        rate, 100.0 * cpu / seconds, 100.0 * own / seconds, percentile(lagsMs, 0.5),
                        percentile(lagsMs, 0.99));
        }
    }
}
BENCHMARK(BM_PacedEvents)->Arg(1000)->Arg(4000)->Arg(8000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ClientApp::registerSchemes();
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    std::printf("page call round trip: median %.3f ms, p99 %.3f ms (%zu calls)\n", summary.medianMs, summary.p99Ms,
                summary.calls);
    std::printf("page events: %.0f events/s\n", summary.eventsPerSecond);
    browser().view.reset();
    setClientHandler({});
    return 0;
}
