// The music path: decoding the song, the spectrum of each refresh and the "OnRGBMusicData" send, and the CPU
// share all of it takes of one core when the page gets 50 refreshes a second.
//
//   build/bench/bin/music_bench
// BM_MusicPath plays a whole song at full speed (one decode, then one refresh per 20 ms of song) and reports
// share_of_one_core_pct: CPU time of the path / the song's length. The page's own handling of the event in the
// browser engine is measured by browser_bench.
#include "bench/support/qt_main.h"
#include "cefclient/browser_handle.h"
#include "cefclient/client_handler.h"
#include "window/audio_data.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kSongSeconds = 30.0;

// A browser that takes the event as a real one would be handed it, and counts it.
class CountingBrowser : public BrowserHandle {
public:
    void deliverEvent(const QString&, const QJsonArray& args) override
    {
        bytes += args.size() ? args.at(0).toString().size() : 0;
        ++events;
    }
    qint64 bytes = 0;
    qint64 events = 0;
};

// A sound output whose clock the benchmark moves.
class SteppedOutput : public MusicOutput {
public:
    explicit SteppedOutput(qint64* positionMs) : m_position(positionMs) {}
    void start(const DecodedAudio& audio) override
    {
        m_duration = audio.durationMs();
        *m_position = 0;
    }
    void stop() override {}
    qint64 positionMs() const override { return *m_position; }
    bool isPlaying() const override { return *m_position < m_duration; }

private:
    qint64* m_position;
    qint64 m_duration = 0;
};

// A song like a real one for the decoder: MP3, stereo, 44.1 kHz, tones and noise.
struct Song {
    QTemporaryDir dir;
    QString path;
    Song()
    {
        path = QDir(dir.path()).filePath(QStringLiteral("song.mp3"));
        SF_INFO info{};
        info.samplerate = kSampleRate;
        info.channels = 2;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        const auto frames = std::size_t(kSongSeconds * kSampleRate);
        std::vector<float> samples(frames * 2);
        unsigned noise = 1;
        for (std::size_t i = 0; i < frames; ++i) {
            noise = noise * 1664525U + 1013904223U;
            const double t = double(i) / kSampleRate;
            const float tone = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1760 * t));
            const float hiss = float(noise >> 8) / float(1U << 24) * 0.1F - 0.05F;
            samples[2 * i] = tone + hiss;
            samples[2 * i + 1] = tone - hiss;
        }
        sf_writef_float(file, samples.data(), sf_count_t(frames));
        sf_close(file);
    }
};

Song& song()
{
    static Song instance;
    return instance;
}

// CPU seconds this process has used so far.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The client's sender: the ClientHandler with one browser filed under the music page's key.
struct Sender {
    QSharedPointer<ClientHandler> handler = QSharedPointer<ClientHandler>::create(QStringList{"bench"});
    QSharedPointer<CountingBrowser> browser = QSharedPointer<CountingBrowser>::create();
    QString key = musicPageKey(QStringLiteral("http://client.example/local/Brisvale/login.html"));
    Sender()
    {
        handler->OnAfterCreated(browser, false);
        handler->SetCurrentPage(key);
        handler->OnLoadEnd(browser);
    }
    AudioData::Sender sender() const
    {
        ClientHandler* target = handler.data();
        return [target](const QString& pageKey, const QString& text) { target->SendRGBMusicData(pageKey, text); };
    }
};

void BM_MusicPath(benchmark::State& state)
{
    const QString path = song().path; // written before the clock starts
    Sender sender;
    qint64 position = 0;
    AudioData source(sender.key, sender.sender(), std::make_unique<SteppedOutput>(&position));
    qint64 refreshes = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        if (!source.setSource(path)) {
            state.SkipWithError("the song did not decode");
            return;
        }
        source.playMusic();
        for (position = 0; source.isPlaying(); position += AudioData::kRefreshIntervalMs) {
            source.refreshDatas();
            ++refreshes;
        }
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    const double songSeconds = kSongSeconds * double(state.iterations());
    state.counters["refreshes_per_song"] = double(refreshes) / double(state.iterations());
    state.counters["events_sent"] = double(sender.browser->events);
    // CPU seconds per second of song, in percent of one core (goal: under 2).
    state.counters["share_of_one_core_pct"] = 100.0 * cpuSeconds / songSeconds;
}
BENCHMARK(BM_MusicPath)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Decode(benchmark::State& state)
{
    for (auto _ : state) {
        DecodedAudio audio;
        benchmark::DoNotOptimize(decodeAudioFile(song().path, audio, nullptr));
    }
    state.counters["song_seconds"] = kSongSeconds;
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// One refresh: spectrum at the position, the JSON text, the send.
void BM_Refresh(benchmark::State& state)
{
    Sender sender;
    qint64 position = 0;
    AudioData source(sender.key, sender.sender(), std::make_unique<SteppedOutput>(&position));
    source.setSource(song().path);
    source.playMusic();
    const qint64 end = qint64(kSongSeconds * 1000) - 100;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        position = (position + AudioData::kRefreshIntervalMs) % end;
        source.refreshDatas();
    }
    const double cpuPerRefresh = (processCpuSeconds() - cpuStart) / double(state.iterations());
    state.counters["text_bytes"] = double(sender.browser->bytes) / double(std::max<qint64>(1, sender.browser->events));
    // 50 refreshes a second: share of one core in percent.
    state.counters["share_at_50_per_s_pct"] = cpuPerRefresh * 50.0 * 100.0;
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

void BM_Spectrum(benchmark::State& state)
{
    DecodedAudio audio;
    decodeAudioFile(song().path, audio, nullptr);
    SpectrumAnalyzer analyzer;
    std::size_t first = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.analyse(audio.samples.data(), audio.samples.size(), first));
        first = (first + 882) % audio.samples.size();
    }
}
BENCHMARK(BM_Spectrum)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
