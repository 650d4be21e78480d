// Page call round trip, page-event throughput and paced input reports (CPU share and lag) through the real
// engine, beside the engine's per-report floor for the same paced reports; the end of the output puts the two
// side by side.
//
// Run with a display (or it falls back to the offscreen platform): xvfb-run -a build/bin/browser_bench
#include "bench/support/bare_channel_view.h"
#include "bench/support/pacer.h"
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
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
// Sends the lags seen so far: when all came, or when the bench stops waiting for the rest.
function finishLags() {
    if (lags === null)
        return;
    var all = lags;
    lags = null;
    cefQuery({request: 'lags:' + JSON.stringify(all)});
}
setMessageCallback('onDeviceData', function (args) {
    if (lags !== null) {
        lags.push((performance.timeOrigin + performance.now()) * 1000 - Number(args[0]));
        if (lags.length === lagsExpected)
            finishLags();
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

    // Runs the event loop until a page call starting with prefix arrives; the rest of its text.
    QString waitForRequest(const QString& prefix)
    {
        do
            waitForCall();
        while (!lastRequest.startsWith(prefix));
        return lastRequest.mid(prefix.size());
    }
};

Browser& browser()
{
    static Browser b;
    return b;
}

// The browser once its page is ready; null, with the benchmark skipped, when the page did not load.
Browser* readyBrowser(benchmark::State& state)
{
    Browser& b = browser();
    if (b.view->isPageReady())
        return &b;
    state.SkipWithError("the bench page did not load");
    return nullptr;
}

// The figures of one paced run: CPU share of the whole process tree, lag to the page's handler, reports lost.
struct PacedFigures {
    double cpuShare = 0;
    double p50Ms = 0, p99Ms = 0;
    int lost = 0;
};

// The figures of the last run of each benchmark, printed at the end.
struct Summary {
    double medianMs = 0, p99Ms = 0;
    std::size_t calls = 0;
    double eventsPerSecond = 0;
    // By reports per second and round: the client and the floor run in turns, round by round, so each round's
    // pair ran under the same load.
    std::map<std::pair<int, int>, PacedFigures> client, floor;
} summary;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

void BM_PageCallRoundTrip(benchmark::State& state)
{
    Browser* ready = readyBrowser(state);
    if (!ready)
        return;
    Browser& b = *ready;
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
    Browser* ready = readyBrowser(state);
    if (!ready)
        return;
    Browser& b = *ready;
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
        b.waitForRequest("events:");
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

// One paced run: `count` reports at `rate` per second from a thread of their own, each handed to send() with
// its send time (microseconds of the wall clock); waitForLags() runs the event loop until the page answers
// with the lags it saw (a JSON array of microseconds). Reports still missing kLateMs after the last was sent
// count as lost: collectNow() then has the page answer with what it has. The process tree's CPU time is
// taken around it.
constexpr int kLateMs = 5000;

struct PacedRun {
    double seconds = 0;
    double cpu = 0;  // the whole tree
    double own = 0;  // this process
    std::vector<double> lagsMs;
    int lost = 0;
};

PacedRun runPaced(int rate, int count, const std::function<void(int, std::int64_t)>& send,
                  const std::function<QString()>& waitForLags, const std::function<void()>& collectNow)
{
    PacedRun run;
    const bench::ProcessTreeSample before = bench::sampleProcessTree(getpid());
    QElapsedTimer wall;
    wall.start();
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, collectNow);
    late.start(static_cast<int>(1000LL * count / rate) + kLateMs);
    bench::Pacer sender(rate, count, [&](int i) { send(i, wallMicroseconds()); });
    const QString lags = waitForLags();
    sender.join();
    run.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const bench::ProcessTreeSample after = bench::sampleProcessTree(getpid());
    run.cpu = bench::treeCpuSecondsBetween(before, after);
    run.own = after.rootCpuSeconds - before.rootCpuSeconds;
    for (const QJsonValue& lag : QJsonDocument::fromJson(lags.toUtf8()).array())
        run.lagsMs.push_back(lag.toDouble() / 1000.0);
    run.lost = count - static_cast<int>(run.lagsMs.size());
    return run;
}

// Sets the run's counters, prints its line and keeps its figures for the summary under (rate, round).
void record(benchmark::State& state, const PacedRun& run, const char* label,
            std::map<std::pair<int, int>, PacedFigures>& figures)
{
    const int rate = static_cast<int>(state.range(0));
    if (run.lagsMs.empty()) {
        state.SkipWithError("no report reached the page");
        return;
    }
    const PacedFigures f{run.cpu / run.seconds, percentile(run.lagsMs, 0.5), percentile(run.lagsMs, 0.99), run.lost};
    state.counters["cpu_share"] = f.cpuShare;
    state.counters["lag_p50_ms"] = f.p50Ms;
    state.counters["lag_p99_ms"] = f.p99Ms;
    state.counters["lost"] = f.lost;
    std::printf("%s at %d/s: CPU %.1f%% of a core (%.1f%% in this process), lag p50 %.2f ms, p99 %.2f ms, %d lost\n",
                label, rate, 100.0 * f.cpuShare, 100.0 * run.own / run.seconds, f.p50Ms, f.p99Ms, f.lost);
    figures[{rate, static_cast<int>(state.range(1))}] = f;
}

// The median of values and their range, as "median (lowest-highest)".
std::string medianAndRange(std::vector<double> values, const char* format)
{
    std::sort(values.begin(), values.end());
    char text[96];
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), percentile(values, 0.5), values.front(), values.back());
    return text;
}

// The client's paced figures beside the per-report floor's: at each rate, the medians over the rounds both
// ran, and the ratio of each round's pair.
void printPacedSummary()
{
    std::printf("input reports, client beside the per-report floor (CPU share of the process tree; lag p50 to the "
                "page's handler; medians of the rounds, range in brackets):\n");
    std::map<int, std::vector<std::pair<PacedFigures, PacedFigures>>> pairs;
    for (const auto& [key, client] : summary.client) {
        const auto floor = summary.floor.find(key);
        if (floor != summary.floor.end())
            pairs[key.first].emplace_back(client, floor->second);
    }
    for (const auto& [rate, rounds] : pairs) {
        std::vector<double> clientCpu, floorCpu, cpuRatio, clientLag, floorLag, lagRatio;
        int clientLost = 0, floorLost = 0;
        for (const auto& [client, floor] : rounds) {
            clientCpu.push_back(100.0 * client.cpuShare);
            floorCpu.push_back(100.0 * floor.cpuShare);
            cpuRatio.push_back(client.cpuShare / floor.cpuShare);
            clientLag.push_back(client.p50Ms);
            floorLag.push_back(floor.p50Ms);
            lagRatio.push_back(client.p50Ms / floor.p50Ms);
            clientLost += client.lost;
            floorLost += floor.lost;
        }
        std::printf("  %d/s, %zu rounds: CPU client %s%%, floor %s%%, client/floor x%s\n"
                    "      lag p50 client %s ms, floor %s ms, client/floor x%s; lost client %d, floor %d\n",
                    rate, rounds.size(), medianAndRange(clientCpu, "%.1f").c_str(),
                    medianAndRange(floorCpu, "%.1f").c_str(), medianAndRange(cpuRatio, "%.2f").c_str(),
                    medianAndRange(clientLag, "%.2f").c_str(), medianAndRange(floorLag, "%.2f").c_str(),
                    medianAndRange(lagRatio, "%.2f").c_str(), clientLost, floorLost);
    }
}

// Input reports at a steady rate from a thread of their own, as the device reader sends them: the CPU share of
// the whole process tree while they flow, and the lag from send to the page's handler.
void BM_PacedEvents(benchmark::State& state)
{
    Browser* ready = readyBrowser(state);
    if (!ready)
        return;
    Browser& b = *ready;
    const int rate = static_cast<int>(state.range(0));
    const int count = rate * 2;
    const QSharedPointer<ClientHandler> handler = clientHandler();
    const std::vector<BrowserPtr> target{b.view->browser()};
    for (auto _ : state) {
        b.view->page()->runJavaScript(QString("expectLags(%1);").arg(count));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const PacedRun run = runPaced(
            rate, count,
            [&](int, std::int64_t sent) {
                handler->SendEvent(target, "onDeviceData", QJsonArray{QString::number(sent)});
            },
            [&] { return b.waitForRequest("lags:"); },
            [&] { b.view->page()->runJavaScript("finishLags();"); });
        state.SetIterationTime(run.seconds);
        record(state, run, "client", summary.client);
    }
}

// The engine's own floor for the same traffic: a plain view whose page listens to one web channel signal,
// emitted once for every report as soon as it comes (a queued call from the sending thread). Nothing of the
// client is involved: no batching, no page bridge, no waiting.
class FloorEmitter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void ready() { connected = true; }
    Q_INVOKABLE void done(const QString& lags)
    {
        result = lags;
        if (waiting)
            waiting->quit();
    }
    // Any thread: the report leaves from the GUI thread on its next pass.
    void send(std::int64_t sent)
    {
        QMetaObject::invokeMethod(this, [this, sent] { emit report(QString::number(sent)); }, Qt::QueuedConnection);
    }

    bool connected = false;
    QString result;
    QEventLoop* waiting = nullptr;

signals:
    void report(const QString& sent);
};

// The floor page: the lags it sees, handed back through the floor object.
const char kFloorGlobals[] = R"(
var lags = null, expected = 0;
function expectLags(n) { lags = []; expected = n; }
var floor = null;
function finishLags() {
    if (lags === null)
        return;
    floor.done(JSON.stringify(lags));
    lags = null;
}
)";
const char kFloorOnChannel[] = R"(
    floor = channel.objects.floor;
    floor.report.connect(function (sent) {
        if (lags === null)
            return;
        lags.push((performance.timeOrigin + performance.now()) * 1000 - Number(sent));
        if (lags.length === expected)
            finishLags();
    });
    floor.ready();
)";

// The floor's view, made once for the program like the client's: a view that goes would take its renderer's
// CPU time out of the process tree in the middle of a later run.
struct FloorView {
    FloorEmitter emitter;
    QWebEngineView view;
    QWebEnginePage* page = nullptr;

    FloorView()
    {
        page = bench::makeChannelPage(view, QStringLiteral("floor"), &emitter, kFloorGlobals, kFloorOnChannel);
        view.resize(300, 200);
        view.setHtml(QStringLiteral("<!DOCTYPE html><html><body></body></html>"), QUrl("http://floor.invalid/"));
        view.show();
        QDeadlineTimer deadline(30000);
        while (!emitter.connected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

std::unique_ptr<FloorView>& floorViewSlot()
{
    static std::unique_ptr<FloorView> floor;
    return floor;
}

FloorView& floorView()
{
    std::unique_ptr<FloorView>& floor = floorViewSlot();
    if (!floor)
        floor = std::make_unique<FloorView>();
    return *floor;
}

void BM_EngineFloor(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int count = rate * 2;
    FloorEmitter& emitter = floorView().emitter;
    QWebEnginePage* page = floorView().page;
    if (!emitter.connected) {
        state.SkipWithError("the floor page did not connect");
        return;
    }
    for (auto _ : state) {
        page->runJavaScript(QString("expectLags(%1);").arg(count));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        emitter.result.clear();
        const PacedRun run = runPaced(
            rate, count, [&](int, std::int64_t sent) { emitter.send(sent); },
            [&] {
                QEventLoop loop;
                emitter.waiting = &loop;
                loop.exec();
                emitter.waiting = nullptr;
                return emitter.result;
            },
            [&] { page->runJavaScript("finishLags();"); });
        state.SetIterationTime(run.seconds);
        record(state, run, "per-report floor", summary.floor);
    }
}
// The paced runs, client and floor in turns at each rate (arguments: reports per second, round).
constexpr int kPacedRounds = 3;

void registerPacedRuns()
{
    for (const int rate : {1000, 4000, 8000}) {
        for (int round = 1; round <= kPacedRounds; ++round) {
            const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {{"BM_PacedEvents", BM_PacedEvents},
                                                                                 {"BM_EngineFloor", BM_EngineFloor}};
            for (const auto& [name, run] : runs)
                benchmark::RegisterBenchmark(name, run)
                    ->Args({rate, round})
                    ->ArgNames({"rate", "round"})
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
        }
    }
}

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
    registerPacedRuns();
    ::benchmark::RunSpecifiedBenchmarks();
    std::printf("page call round trip: median %.3f ms, p99 %.3f ms (%zu calls)\n", summary.medianMs, summary.p99Ms,
                summary.calls);
    std::printf("page events: %.0f events/s\n", summary.eventsPerSecond);
    printPacedSummary();
    browser().view.reset();
    floorViewSlot().reset();
    setClientHandler({});
    return 0;
}

#include "browser_bench.moc"
