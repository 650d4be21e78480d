// Downloads from a loopback HTTPS server (the tests' server, one process for the whole run): the downloader's
// transfer beside curl fetching the same file in the same run, a whole download with its unpack, the resume of
// a download interrupted at 50%, and deciding the resume offset of a large partial file. Compare the
// bytes_per_second columns of the transfers; the resume should take about half the time of a whole transfer.
#include "bench/support/qt_main.h"
#include "tests/downloads/download_test_support.h"
#include "tests/downloads/loopback_server.h"
#include "tools/packwriter/package_writer.h"
#include "update/commonfiledownloader.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using downloadtest::writeFile;

constexpr int kFileSize = 32 * 1024 * 1024;

// Bytes that do not compress, the same in every run (filled a word at a time: the file is large).
QByteArray noise(int size)
{
    QRandomGenerator random(1234);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// One served folder and one application folder for the whole run.
struct Environment {
    downloadtest::ServedFolder served;
    QTemporaryDir appDir;
    QByteArray file;
    QByteArray package;
    bool ready = false;

    Environment()
    {
        file = noise(kFileSize);
        package = packwriter::buildPackage({{QStringLiteral("pkg/data.bin"), file}}, 0);
        ready = writeFile(served.filePath(QStringLiteral("big.dat")), file)
            && writeFile(served.filePath(QStringLiteral("pkg.dat")), package) && served.start(QUENMAR_SOURCE_DIR);
    }
    QString app(const QString& name) const { return appDir.path() + QLatin1Char('/') + name; }
    QString url(const QString& path) { return served.server().url(path); }
};

Environment& environment()
{
    static Environment env;
    return env;
}

// The environment, or nullptr (and the benchmark skipped) when its server did not start.
Environment* readyEnvironment(benchmark::State& state)
{
    if (!environment().ready) {
        state.SkipWithError("the loopback server did not start");
        return nullptr;
    }
    return &environment();
}

// Runs one download to its end; true when it succeeded. transferOnly replaces the unpack by removing the file.
bool runDownload(const QString& url, bool transferOnly)
{
    download::DownloadSettings settings;
    settings.appDirectory = environment().appDir.path() + QLatin1Char('/');
    if (transferOnly) {
        settings.unpack = [](const QString& file, const QString&) { return QFile::remove(file); };
    }
    bool succeeded = false;
    wrapFileDownload wrapper(nullptr, settings);
    QEventLoop loop;
    QObject::connect(&wrapper, &wrapFileDownload::done, &loop, &QEventLoop::quit);
    struct Callback : QueryCallback {
        bool* ok;
        explicit Callback(bool* flag) : ok(flag) {}
        void Success(const QString&) override { *ok = true; }
        void Failure(int, const QString&) override {}
    };
    wrapper.setCallback(QSharedPointer<Callback>::create(&succeeded));
    wrapper.startFileDownload(url, QString());
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return succeeded;
}

// Downloads the served file at path once per iteration, counting bytesEach per download.
void timeDownloads(benchmark::State& state, const QString& path, bool transferOnly, qint64 bytesEach)
{
    Environment* ready = readyEnvironment(state);
    if (!ready)
        return;
    for (auto _ : state) {
        if (!runDownload(ready->url(path), transferOnly)) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytesEach);
}

void BM_DownloaderTransfer(benchmark::State& state)
{
    timeDownloads(state, QStringLiteral("range/big.dat"), true, kFileSize);
}
BENCHMARK(BM_DownloaderTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CurlTransfer(benchmark::State& state)
{
    Environment* ready = readyEnvironment(state);
    if (!ready)
        return;
    Environment& env = *ready;
    const QString output = env.app(QStringLiteral("curl.out"));
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {"-s", "-f", "--cacert", env.served.server().certificatePath(), "-H",
                                           "Range: bytes=0-", "-o", output, env.url(QStringLiteral("range/big.dat"))});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed (is it installed?)");
            return;
        }
        QFile::remove(output);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CurlTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// A whole page download: transfer, digest check, decoding and writing the unpacked file.
void BM_DownloadAndUnpack(benchmark::State& state)
{
    timeDownloads(state, QStringLiteral("range/pkg.dat"), false, environment().package.size());
}
BENCHMARK(BM_DownloadAndUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// A download that broke at 50%: the next attempt keeps the whole units and fetches the rest.
void BM_ResumeAfterInterruptionAtHalf(benchmark::State& state)
{
    Environment* ready = readyEnvironment(state);
    if (!ready)
        return;
    Environment& env = *ready;
    const QByteArray half = env.file.left(kFileSize / 2 + 12345);
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(env.app(QStringLiteral("big.dat.part")), half);
        state.ResumeTiming();
        if (!runDownload(env.url(QStringLiteral("range/big.dat")), true)) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ResumeAfterInterruptionAtHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// Deciding where to resume a 4 GiB partial file whose tail is not a whole unit: cut in place, nothing read.
void BM_ResumeOffsetOfALargePartialFile(benchmark::State& state)
{
    Environment& env = environment();
    const QString partial = env.app(QStringLiteral("large.dat.part"));
    constexpr qint64 kLarge = (qint64(4) << 30) + 12345;
    download::DownloadSettings settings;
    settings.appDirectory = env.appDir.path() + QLatin1Char('/');
    for (auto _ : state) {
        state.PauseTiming();
        QFile::resize(partial, 0);
        QFile::resize(partial, kLarge); // sparse: no data is written
        state.ResumeTiming();
        commonFileDownloader downloader(nullptr, QStringLiteral("https://127.0.0.1/large.dat"), QString(), settings);
        benchmark::DoNotOptimize(downloader.already());
    }
    QFile::remove(partial);
}
BENCHMARK(BM_ResumeOffsetOfALargePartialFile)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
