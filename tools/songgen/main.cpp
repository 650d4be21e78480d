// songgen: writes the short synthetic song the client plays for music lighting (an MP3 through libsndfile's
// MPEG writer). Drum, hi-hat and an arpeggio over four chords, so that low, middle and high bands all move.
//   songgen <output.mp3> [seconds]
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5; // 120 beats per minute

// Deterministic noise, so every build writes the same song.
class Noise {
public:
    float next()
    {
        m_state = m_state * 1664525U + 1013904223U;
        return float(m_state >> 8) / float(1U << 24) * 2.0F - 1.0F;
    }

private:
    std::uint32_t m_state = 12345U;
};

double noteFrequency(int semitonesFromA4)
{
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

std::vector<float> makeSong(double seconds)
{
    const std::size_t count = std::size_t(seconds * kSampleRate);
    std::vector<float> song(count, 0.0F);
    Noise noise;
    // A minor, F major, C major, G major; each chord lasts two beats, each arpeggio note an eighth.
    static const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {-9, -5, -2}, {-2, 2, 5}};
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / kSampleRate;
        const double beat = t / kBeatSeconds;
        const double inBeat = (beat - std::floor(beat)) * kBeatSeconds;
        const int beatIndex = int(beat);

        // Drum: a sine falling from 120 Hz to 50 Hz, on every beat.
        const double drumFrequency = 50.0 + 70.0 * std::exp(-inBeat * 30.0);
        const double drum = std::sin(2.0 * kPi * drumFrequency * inBeat) * std::exp(-inBeat * 9.0);

        // Hi-hat: short noise bursts between the beats.
        const double offBeat = std::fmod(t + kBeatSeconds / 2.0, kBeatSeconds);
        const double hat = noise.next() * std::exp(-offBeat * 60.0);

        // Arpeggio: a bright tone (fundamental and two overtones) stepping through the chord.
        const int* chord = chords[(beatIndex / 2) % 4];
        const double eighth = t / (kBeatSeconds / 2.0);
        const double inNote = (eighth - std::floor(eighth)) * (kBeatSeconds / 2.0);
        const double frequency = noteFrequency(chord[int(eighth) % 3] + 12);
        const double phase = 2.0 * kPi * frequency * t;
        const double lead = (std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase)) *
                            std::exp(-inNote * 6.0);

        // A soft pad on the chord's root an octave down.
        const double pad = std::sin(2.0 * kPi * noteFrequency(chord[0] - 12) * t);

        song[i] = float(0.45 * drum + 0.12 * hat + 0.22 * lead + 0.1 * pad);
    }
    // Fade in and out over a quarter second.
    const std::size_t fade = kSampleRate / 4;
    for (std::size_t i = 0; i < fade && i < count; ++i) {
        const float gain = float(i) / float(fade);
        song[i] *= gain;
        song[count - 1 - i] *= gain;
    }
    return song;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: songgen <output.mp3> [seconds]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 12.0;
    if (!(seconds > 0.5) || seconds > 600.0) {
        std::fprintf(stderr, "songgen: the length must lie between 0.5 and 600 seconds\n");
        return 2;
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (!sf_format_check(&info)) {
        std::fprintf(stderr, "songgen: this libsndfile cannot write MP3\n");
        return 1;
    }
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "songgen: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const std::vector<float> song = makeSong(seconds);
    const sf_count_t written = sf_writef_float(file, song.data(), sf_count_t(song.size()));
    const int closed = sf_close(file);
    if (written != sf_count_t(song.size()) || closed != 0) {
        std::fprintf(stderr, "songgen: %s: writing failed\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
