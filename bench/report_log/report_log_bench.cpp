// Input reports at 1000 per second shown by the shipped main page's report log in the main window's size: the
// CPU share of the whole process tree of the real client on emulated input, with the main page's "Input
// reports" tab hidden and then shown, beside a bare view that does the same DOM work (the shipped main page in
// a plain QWebEngineView of the same size, fed one web channel signal per report), hidden and shown too.
//
// Run with a display: xvfb-run -a build/bench/bin/report_log_bench. HOME and XDG_* go to a temporary folder.
// The client's input goes through its emulator's control socket, whose handling is part of the client's figures.
#include "bench/support/bare_channel_view.h"
#include "bench/support/pacer.h"
#include "bench/support/process_tree.h"
#include "bench/support/qt_main.h"
#include "bench/support/user_environment.h"
#include "tests/support/client_process.h"
#include "tests/support/devtools_client.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int kRate = 1000;
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;
constexpr int kStartMs = 60000;          // bound for a page to load and settle
const char kDevice[] = "25A7FA91";        // the emulated device whose reports the client reads
// Shows the report log's tab (its button, as a user clicks it) while the log is not on screen; true once the
// log is on screen and holds lines. Evaluated until true: the page may not have wired its tabs yet.
const char kShowLog[] = "(function () { var log = document.getElementById('reports');"
                        " if (log.offsetParent === null)"
                        " document.querySelector('#tabs button[data-tab=\"reports\"]').click();"
                        " return log.offsetParent !== null && log.textContent.length > 0; })()";

// The text of report i as the client hands it to the page: its bytes in lower-case hexadecimal, joined by ",".
QString reportText(int i)
{
    return QStringLiteral("5,%1,%2").arg(i & 0xFF, 0, 16).arg((i >> 8) & 0xFF, 0, 16);
}

// CPU share of root's process tree over ms milliseconds from now.
double treeCpuShare(qint64 root, int ms)
{
    const bench::ProcessTreeSample before = bench::sampleProcessTree(root);
    QThread::msleep(ms);
    const bench::ProcessTreeSample after = bench::sampleProcessTree(root);
    return bench::treeCpuSecondsBetween(before, after) / (ms / 1000.0);
}

// The CPU shares by label, for the summary at the end.
std::map<std::string, double> shares;

// Lets the reports flow for the warm-up, then measures root's process tree and records its share under label.
void measure(benchmark::State& state, const std::string& label, qint64 root)
{
    QThread::msleep(kWarmUpMs);
    const double share = treeCpuShare(root, kMeasureMs);
    state.counters[label] = share;
    shares[label] = share;
    std::printf("%s: CPU %.1f%% of a core\n", label.c_str(), 100.0 * share);
}

// Input reports for the client's emulated device, one request line each over the emulator's control socket.
class EmulatorInput {
public:
    explicit EmulatorInput(const QString& socketPath)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        if (path.size() >= int(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~EmulatorInput()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    EmulatorInput(const EmulatorInput&) = delete;
    EmulatorInput& operator=(const EmulatorInput&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Queues report i; the replies are read and dropped so the emulator never waits for this end.
    void inject(int i)
    {
        const QByteArray line = QStringLiteral("{\"cmd\":\"inject\",\"device\":\"%1\",\"data\":\"05%2%3\"}\n")
                                    .arg(QLatin1String(kDevice))
                                    .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                                    .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                    .toLatin1();
        [[maybe_unused]] const ssize_t sent = send(fd_, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL);
        char replies[4096];
        while (recv(fd_, replies, sizeof replies, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd_ = -1;
};

// The real client with the shipped pages: its main page comes up in the main window's size, lists the emulated
// devices (which starts the reading of their input reports) and gets 1000 reports a second, first with the
// report log's tab hidden, then shown.
void BM_ClientReportLog(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QTemporaryDir appDir;
        if (!clienttest::installClient(appDir.path()) || !clienttest::copyShippedPages(appDir.filePath("skn.dat"))) {
            state.SkipWithError("the client could not be installed");
            return;
        }
        const quint16 port = clienttest::freeLoopbackPort();
        QProcessEnvironment env = bench::clientEnvironment(home.path(), appDir.path());
        env.insert(clienttest::remoteDebuggingEnvironment(port));
        QProcess client;
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(appDir.path());
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setStandardErrorFile(QProcess::nullDevice());
        client.start(appDir.filePath("Quenmar"), QStringList());

        clienttest::DevToolsClient page;
        QString error;
        if (!page.attach(port, QStringLiteral("/main.html"), kStartMs)
            || !page.waitUntil(QStringLiteral("Number(document.getElementById('deviceCount').textContent) > 0"),
                               kStartMs, &error)) {
            clienttest::stopClient(client);
            state.SkipWithError(("the main page did not list the devices " + error).toStdString().c_str());
            return;
        }
        EmulatorInput input(appDir.filePath("emulator.sock"));
        if (!input.connected()) {
            clienttest::stopClient(client);
            state.SkipWithError("the emulator's control socket did not answer");
            return;
        }
        for (const bool shown : {false, true}) {
            bench::Pacer pacer(kRate, -1, [&input](int i) { input.inject(i); });
            if (shown && !page.waitUntil(QLatin1String(kShowLog), kStartMs, &error)) {
                clienttest::stopClient(client);
                state.SkipWithError(("the report log did not show the reports " + error).toStdString().c_str());
                return;
            }
            measure(state, shown ? "client, tab shown" : "client, tab hidden", client.processId());
        }
        clienttest::stopClient(client);
        state.SetIterationTime(2 * (kWarmUpMs + kMeasureMs) / 1000.0);
    }
}
BENCHMARK(BM_ClientReportLog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The bare view's feed: one signal for every report, emitted as soon as it comes (a queued call from the
// pacing thread).
class ReportFeed : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void ready() { emit connected(); }
    void send(int i)
    {
        QMetaObject::invokeMethod(this, [this, i] { emit report(reportText(i)); }, Qt::QueuedConnection);
    }

signals:
    void report(const QString& text);
    void connected();
};

// The page interface the shipped page expects, without a client: calls fail, and the one registered
// "onDeviceData" function gets each report of the feed.
const char kStandInGlobals[] = R"(
var standInCallbacks = {};
window.cefQuery = function (query) {
    setTimeout(function () { if (query && query.onFailure) query.onFailure(-1, 'no client'); }, 0);
    return 0;
};
window.cefQueryCancel = function () {};
window.setMessageCallback = function (name, fn) {
    if (!Object.prototype.hasOwnProperty.call(standInCallbacks, name))
        standInCallbacks[name] = fn;
};
)";
const char kStandInOnChannel[] = R"(
        var feed = channel.objects.feed;
        feed.report.connect(function (text) {
            var fn = standInCallbacks.onDeviceData;
            if (fn)
                fn([text]);
        });
        feed.ready();
)";

// The bare view in a process of its own (the benchmark measures its tree): the shipped main page at the main
// window's size, its report log's tab shown or not, fed 1000 reports a second once the page is connected. It
// writes "ready" to its output when the reports flow (and, with the tab shown, the log shows them).
int runBareView(int argc, char** argv, bool shown)
{
    QApplication app(argc, argv);
    ReportFeed feed;
    QWebEngineView view;
    QWebEnginePage* page = bench::makeChannelPage(view, QStringLiteral("feed"), &feed, kStandInGlobals,
                                                  kStandInOnChannel);
    view.resize(1000, 680);
    view.load(QUrl::fromLocalFile(QStringLiteral(PAGES_DIR "/Brisvale/main.html")));
    view.show();

    std::unique_ptr<bench::Pacer> pacer;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        page->runJavaScript(QLatin1String(kShowLog), [&](const QVariant& logShown) {
            if (poll.isActive() && logShown.toBool()) {
                poll.stop();
                std::printf("ready\n");
                std::fflush(stdout);
            }
        });
    });
    QObject::connect(&feed, &ReportFeed::connected, [&] {
        pacer = std::make_unique<bench::Pacer>(kRate, -1, [&feed](int i) { feed.send(i); });
        if (shown) {
            poll.start(100);
        } else {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    const int code = app.exec();
    pacer.reset();
    return code;
}

void BM_BareViewReportLog(benchmark::State& state)
{
    for (auto _ : state) {
        for (const bool shown : {false, true}) {
            QTemporaryDir home;
            QProcess bare;
            bare.setProcessEnvironment(bench::isolatedUserEnvironment(home.path()));
            bare.setStandardErrorFile(QProcess::nullDevice());
            bare.start(QCoreApplication::applicationFilePath(), {"--bare-view", shown ? "shown" : "hidden"});
            QDeadlineTimer deadline(kStartMs);
            while (!bare.canReadLine() && bare.state() != QProcess::NotRunning && !deadline.hasExpired())
                bare.waitForReadyRead(1000);
            if (!bare.readLine().startsWith("ready")) {
                clienttest::stopClient(bare);
                state.SkipWithError("the bare view's page did not come up");
                return;
            }
            measure(state, shown ? "bare view, tab shown" : "bare view, tab hidden", bare.processId());
            clienttest::stopClient(bare);
        }
        state.SetIterationTime(2 * (kWarmUpMs + kMeasureMs) / 1000.0);
    }
}
BENCHMARK(BM_BareViewReportLog)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printSummary()
{
    const auto share = [](const char* label) {
        const auto it = shares.find(label);
        return it == shares.end() ? 0.0 : it->second;
    };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double clientHidden = share("client, tab hidden"), clientShown = share("client, tab shown");
    const double bareHidden = share("bare view, tab hidden"), bareShown = share("bare view, tab shown");
    std::printf("input reports at %d/s, shipped main page at 1000x680 (CPU share of the whole process tree):\n"
                "  client     tab hidden %6.1f%%  tab shown %6.1f%%  (shown x%.2f of hidden)\n"
                "  bare view  tab hidden %6.1f%%  tab shown %6.1f%%  (shown x%.2f of hidden)\n"
                "  client beside the bare view: tab hidden x%.2f, tab shown x%.2f\n",
                kRate, 100.0 * clientHidden, 100.0 * clientShown, ratio(clientShown, clientHidden),
                100.0 * bareHidden, 100.0 * bareShown, ratio(bareShown, bareHidden), ratio(clientHidden, bareHidden),
                ratio(clientShown, bareShown));
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--bare-view") == 0)
            return runBareView(argc, argv, std::strcmp(argv[i + 1], "shown") == 0);
    }
    return bench::runWithCoreApplication(argc, argv, printSummary);
}

#include "report_log_bench.moc"
