// Decoding with libsndfile: the file is read in blocks of frames and its channels are averaged.
#include "window/audio_data_decoder.h"

#include <QFile>

#include <sndfile.h>

#include <memory>

namespace {
// Turns a sound file into one vector of mono samples. decodeAudioFile opens the file, checks its
// header, reads it block by block and averages each frame, and moves the result into the caller's
// song only when all of it succeeded. The file handle sits in a smart pointer, so every return
// path closes it.
struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileClose>;

constexpr sf_count_t kBlockFrames = 4096;
} // namespace

bool decodeAudioFile(const QString& path, DecodedAudio& audio, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };

    SF_INFO info{};
    const QByteArray name = QFile::encodeName(path);
    SndfilePtr file(sf_open(name.constData(), SFM_READ, &info));
    // A failed open leaves no handle to ask, so the reason comes from the library's global error
    // state.
    if (!file)
        return fail(QString::fromLocal8Bit(sf_strerror(nullptr)));
    if (info.channels <= 0 || info.samplerate <= 0)
        return fail(QStringLiteral("no channels or no sample rate"));

    DecodedAudio decoded;
    decoded.sampleRate = info.samplerate;
    // The frame count only saves reallocations; the loop below reads until nothing more comes,
    // whatever the header claims.
    if (info.frames > 0 && info.frames < SF_COUNT_MAX)
        decoded.samples.reserve(std::size_t(info.frames));

    const int channels = info.channels;
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(channels));
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (frames <= 0)
            break;
        for (sf_count_t f = 0; f < frames; ++f) {
            // Channels are interleaved: in stereo, frame 3 starts at index 6, and the values 0.5
            // and -0.1 average to 0.2.
            const float* frame = block.data() + f * channels;
            float sum = 0.0F;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            decoded.samples.push_back(sum / float(channels));
        }
    }
    // The loop ends the same way at the end of the file and on a read error, so only this check
    // tells them apart.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return fail(QString::fromLocal8Bit(sf_strerror(file.get())));
    if (decoded.samples.empty())
        return fail(QStringLiteral("the file holds no sound"));

    audio = std::move(decoded);
    return true;
}
