// The amplitude spectrum of a stretch of mono samples: a windowed 512-point real FFT giving 257 levels.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

class SpectrumAnalyzer {
public:
    static constexpr int kFftSize = 512;
    static constexpr int kBinCount = kFftSize / 2 + 1; // 257: DC, 255 bands, Nyquist
    using Spectrum = std::array<int, kBinCount>;

    // Level scale of every bin: 10 steps per decibel relative to full scale, offset so that
    //   0    = -100 dBFS or quieter (silence),
    //   1000 =    0 dBFS, the level of a full-scale sine whose frequency lies on the bin's centre.
    // A bin's amplitude is |X[k]| * 2 / sum(window) (|X[k]| / sum(window) for DC and Nyquist), so a sine of
    // amplitude a reads 1000 + 200 * log10(a) in its bin.
    static constexpr int kLevelsPerDecibel = 10;
    static constexpr int kFloorDecibels = -100;
    static constexpr int kMaxLevel = -kFloorDecibels * kLevelsPerDecibel;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // The spectrum of the kFftSize samples from `first` on, through a Hann window; samples past `count` count
    // as silence.
    Spectrum analyse(const float* samples, std::size_t count, std::size_t first);

    // The level of one bin amplitude (1.0 = full scale) on the scale above.
    static int levelOf(float amplitude);

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
    std::array<float, kFftSize> m_window{};
    float m_windowSum = 0.0F;
};
