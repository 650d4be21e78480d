// Reading a music file (WAV, FLAC, Ogg, MP3 and the other formats libsndfile knows) into mono samples.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// One song as mono float samples in -1 .. 1 (channels averaged) at its own sample rate.
struct DecodedAudio {
    std::vector<float> samples;
    int sampleRate = 0;

    bool isEmpty() const { return samples.empty() || sampleRate <= 0; }
    qint64 durationMs() const { return sampleRate > 0 ? qint64(samples.size()) * 1000 / sampleRate : 0; }
    // The index of the sample played at the given time (may lie past the end).
    std::size_t sampleAt(qint64 positionMs) const
    {
        return positionMs > 0 ? std::size_t(positionMs * sampleRate / 1000) : 0;
    }
};

// Decodes the whole file. The name is handed to the file system in its own encoding (QFile::encodeName), so
// any path the file system can hold opens. On failure answers false with the reason in `error`; a file
// without any sample is a failure too.
bool decodeAudioFile(const QString& path, DecodedAudio& audio, QString* error);
