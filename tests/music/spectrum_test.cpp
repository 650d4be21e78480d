// The spectrum of known signals, the level scale, and decoding of the formats the music source reads.
#include "tests/music/music_test_support.h"
#include "window/audio_data_decoder.h"
#include "window/audio_data_spectrum.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace music_test;

namespace {
// When several bins share the highest level, max_element returns the first of them, so an all-zero
// spectrum gives bin 0. No test here expects bin 0, which means silence can't pass for a tone.
int peakOf(const SpectrumAnalyzer::Spectrum& spectrum)
{
    return int(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}
} // namespace

TEST(Spectrum, SinePeaksInTheBinOfItsFrequency)
{
    struct Case {
        int sampleRate;
        double frequency;
        int bin; // round(frequency * 512 / sampleRate)
    };
    // The bins are rounded by hand: 1000 * 512 / 44100 is 11.6 and gives 12, while at 48000 it is
    // 10.7 and gives 11. The 7500 Hz case sits close to the upper end, bin 256, which stands for
    // half the sample rate.
    const Case cases[] = {
        {16000, 1000.0, 32}, {44100, 1000.0, 12}, {48000, 1000.0, 11}, {8000, 1000.0, 64},
        {44100, 5000.0, 58}, {16000, 7500.0, 240},
    };
    // One analyser serves every case, so a result that depended on the signal analysed before it
    // would show up here as a wrong peak.
    SpectrumAnalyzer analyzer;
    for (const Case& c : cases) {
        const std::vector<float> samples = sine(c.frequency, c.sampleRate, 0.1);
        const SpectrumAnalyzer::Spectrum spectrum = analyzer.analyse(samples.data(), samples.size(), 100);
        EXPECT_EQ(peakOf(spectrum), c.bin) << c.frequency << " Hz at " << c.sampleRate;
        EXPECT_EQ(spectrum.size(), 257U);
    }
}

TEST(Spectrum, LevelsFollowTheDecibelScale)
{
    SpectrumAnalyzer analyzer;
    // 1 kHz at 16 kHz lies on the centre of bin 32: a full-scale sine reads 1000, one of amplitude 0.1 reads
    // 20 dB lower, and the bins far from it stay near the floor.
    for (const auto& [amplitude, level] : {std::pair{1.0, 1000}, std::pair{0.1, 800}, std::pair{0.01, 600}}) {
        const std::vector<float> samples = sine(1000.0, 16000, 0.1, amplitude);
        const SpectrumAnalyzer::Spectrum spectrum = analyzer.analyse(samples.data(), samples.size(), 0);
        // Ten level units make one decibel: amplitude 0.01 is -40 dB, hence 1000 - 400 = 600. The
        // tolerance of 2 therefore allows 0.2 dB. Bin 128 below is 4 kHz, far from the tone, and
        // must stay under -90 dB.
        EXPECT_NEAR(spectrum[32], level, 2) << amplitude;
        EXPECT_LT(spectrum[128], 100) << amplitude;
    }

    struct Case {
        float amplitude;
        int level;
    };
    // Amplitude 0.5 is -6.02 dB, so 939.8 rounds to 940. At 1e-5 the scale reaches exactly 0, and
    // smaller values are clamped there instead of going negative. Amplitude 4 would give about
    // 1120 and is clamped to 1000. NaN has to be caught, because converting it to an integer is
    // undefined.
    const Case cases[] = {{1.0F, 1000}, {0.5F, 940}, {1e-5F, 0}, {1e-6F, 0}, {0.0F, 0}, {4.0F, 1000}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SpectrumAnalyzer::levelOf(c.amplitude), c.level) << c.amplitude;
}

TEST(Spectrum, SilenceAndSamplesPastTheEndReadZero)
{
    SpectrumAnalyzer analyzer;
    const std::vector<float> quiet(2048, 0.0F);
    SpectrumAnalyzer::Spectrum spectrum = analyzer.analyse(quiet.data(), quiet.size(), 100);
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](int level) { return level == 0; }));

    const std::vector<float> tone = sine(1000.0, 16000, 0.1);
    spectrum = analyzer.analyse(tone.data(), tone.size(), tone.size());
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](int level) { return level == 0; }));
    // Here the start lies beyond the size, where an unsigned "size minus start" would wrap round
    // to a huge count. The result must be the same silence as for a start exactly at the end.
    spectrum = analyzer.analyse(tone.data(), tone.size(), tone.size() + 5000);
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](int level) { return level == 0; }));

    // The last 100 samples of the song still show its tone.
    spectrum = analyzer.analyse(tone.data(), tone.size(), tone.size() - 100);
    // A period is 16 samples, so the 100 that remain hold 6.25 periods. That is enough to keep the
    // peak in bin 32, although most of the analysed stretch lies past the end.
    EXPECT_EQ(peakOf(spectrum), 32);
}

// The test framework builds a new fixture for each test, so every test has its own folder, which
// is deleted with the fixture.
class Decoding : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(Decoding, EveryFormatGivesMonoSamplesAtItsRate)
{
    struct Case {
        const char* name;
        int format;
        int toleranceMs; // compressed formats may pad the start and the end
    };
    const Case cases[] = {
        {"song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
        {"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0},
        {"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 60},
        {"song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 120},
    };
    const std::vector<float> tone = sine(1000.0, 44100, 1.0, 0.5);
    for (const Case& c : cases) {
        ASSERT_TRUE(writeSong(path(c.name), tone, 44100, 1, c.format)) << c.name;
        DecodedAudio audio;
        QString error;
        ASSERT_TRUE(decodeAudioFile(path(c.name), audio, &error)) << c.name << " " << error.toStdString();
        EXPECT_EQ(audio.sampleRate, 44100) << c.name;
        // A tolerance of 0 demands exactly 1000 ms from the lossless formats: 44100 samples at
        // 44100 per second.
        EXPECT_NEAR(double(audio.durationMs()), 1000.0, c.toleranceMs) << c.name;

        SpectrumAnalyzer analyzer;
        // The spectrum is taken at 500 ms, well away from any padding at the start or the end, so
        // the same bin, 12, holds for all the formats.
        const SpectrumAnalyzer::Spectrum spectrum =
            analyzer.analyse(audio.samples.data(), audio.samples.size(), audio.sampleAt(500));
        EXPECT_EQ(peakOf(spectrum), 12) << c.name;
    }
}

TEST_F(Decoding, ChannelsAreAveraged)
{
    // Left a constant 0.5, right a constant -0.25: the mono signal is 0.125 throughout.
    std::vector<float> frames;
    // The samples are interleaved, left then right, so 1600 values make 800 frames, which last 100
    // ms at 8000 per second.
    for (int i = 0; i < 800; ++i) {
        frames.push_back(0.5F);
        frames.push_back(-0.25F);
    }
    ASSERT_TRUE(writeSong(path("stereo.wav"), frames, 8000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    DecodedAudio audio;
    ASSERT_TRUE(decodeAudioFile(path("stereo.wav"), audio, nullptr));
    EXPECT_EQ(audio.sampleRate, 8000);
    ASSERT_EQ(audio.samples.size(), 800U);
    EXPECT_EQ(audio.durationMs(), 100);
    for (const float sample : audio.samples)
        ASSERT_FLOAT_EQ(sample, 0.125F);
}

TEST_F(Decoding, NamesOutsideLatin1Open)
{
    const QString folder = path(QStringLiteral("音乐 Überall"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString song = folder + QStringLiteral("/ttd.mp3");
    ASSERT_TRUE(writeSong(song, sine(440.0, 22050, 0.3), 22050, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
    DecodedAudio audio;
    QString error;
    EXPECT_TRUE(decodeAudioFile(song, audio, &error)) << error.toStdString();
    EXPECT_EQ(audio.sampleRate, 22050);
}

TEST_F(Decoding, UnreadableFilesFailWithAReason)
{
    QFile text(path("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not the notes of a song\n");
    text.close();
    ASSERT_TRUE(writeSong(path("empty.wav"), {}, 8000));

    for (const char* name : {"missing.mp3", "notes.mp3", "empty.wav"}) {
        DecodedAudio audio;
        // The odd rate is a marker: if a failed decode wrote to its output, the marker would be
        // gone.
        audio.sampleRate = 1234;
        QString error;
        EXPECT_FALSE(decodeAudioFile(path(name), audio, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
        EXPECT_EQ(audio.sampleRate, 1234) << name; // untouched
    }
}

TEST(ShippedSong, TheBuiltSongDecodes)
{
    // If the variable is unset, the path becomes "/ttd.mp3", and the existence check then reports
    // that path instead of a decoding error.
    const QString song = qEnvironmentVariable("QUENMAR_APP_DIR") + QStringLiteral("/ttd.mp3");
    ASSERT_TRUE(QFile::exists(song)) << song.toStdString();
    DecodedAudio audio;
    QString error;
    ASSERT_TRUE(decodeAudioFile(song, audio, &error)) << error.toStdString();
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_NEAR(double(audio.durationMs()), 12000.0, 200.0);
    // It is not silent: its loudest stretch reaches well above the floor.
    SpectrumAnalyzer analyzer;
    const SpectrumAnalyzer::Spectrum spectrum =
        analyzer.analyse(audio.samples.data(), audio.samples.size(), audio.sampleAt(2000));
    // A level of 700 is 30 dB below a full-scale sine.
    EXPECT_GT(*std::max_element(spectrum.begin(), spectrum.end()), 700);
}
