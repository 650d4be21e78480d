// Windowed real FFT of 512 samples with FFTW (single precision), levels on a decibel scale.
#include "window/audio_data_spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};
} // namespace

// The FFTW buffers and plan, made once per analyzer. Plans are made with FFTW_ESTIMATE: no timing runs at
// start-up, and a 512-point transform is cheap either way.
struct SpectrumAnalyzer::Plan {
    std::unique_ptr<float, FftwFree> input{fftwf_alloc_real(kFftSize)};
    std::unique_ptr<fftwf_complex, FftwFree> output{fftwf_alloc_complex(kBinCount)};
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFftSize, input.get(), output.get(), FFTW_ESTIMATE);

    Plan() = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() { fftwf_destroy_plan(plan); }
};

SpectrumAnalyzer::SpectrumAnalyzer() : m_plan(std::make_unique<Plan>())
{
    // Periodic Hann window.
    for (int i = 0; i < kFftSize; ++i) {
        m_window[i] = float(0.5 - 0.5 * std::cos(2.0 * kPi * i / kFftSize));
        m_windowSum += m_window[i];
    }
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

int SpectrumAnalyzer::levelOf(float amplitude)
{
    if (!(amplitude > 0.0F))
        return 0;
    const double level = (20.0 * std::log10(double(amplitude)) - kFloorDecibels) * kLevelsPerDecibel;
    return int(std::lround(std::clamp(level, 0.0, double(kMaxLevel))));
}

SpectrumAnalyzer::Spectrum SpectrumAnalyzer::analyse(const float* samples, std::size_t count, std::size_t first)
{
    float* input = m_plan->input.get();
    const std::size_t available = first < count ? std::min<std::size_t>(kFftSize, count - first) : 0;
    for (std::size_t i = 0; i < available; ++i)
        input[i] = samples[first + i] * m_window[i];
    std::fill(input + available, input + kFftSize, 0.0F);

    fftwf_execute(m_plan->plan);

    Spectrum spectrum{};
    const fftwf_complex* output = m_plan->output.get();
    for (int k = 0; k < kBinCount; ++k) {
        const float magnitude = std::hypot(output[k][0], output[k][1]);
        const float scale = (k == 0 || k == kBinCount - 1) ? 1.0F : 2.0F;
        spectrum[k] = levelOf(magnitude * scale / m_windowSum);
    }
    return spectrum;
}
