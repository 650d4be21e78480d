// The music spectrum source in the main window: made and released through the window's hooks, the page
// function "RGBMusicPlay", and the "OnRGBMusicData" sender.
#pragma once

#include "window/audio_data.h"

#include <QString>

#include <functional>
#include <memory>

class PageCall;
class Window;
struct SubsystemHooks;

class MusicWiring {
public:
    struct Options {
        // The application folder, where "ttd.mp3" lies.
        QString appFolder;
        // The edition's page address ("LoadPath"), read when the source is made; it gives the page key.
        std::function<QString()> loadPath;
        // Sends "OnRGBMusicData"; empty: nothing is sent.
        AudioData::Sender sender;
        // Makes the sound output; empty: the default sound device with the silent clock as fall-back.
        std::function<std::unique_ptr<MusicOutput>()> makeOutput;
    };

    // The running program's options: the application folder, the ClientHandler's sender, the sound device.
    static Options standardOptions(std::function<QString()> loadPath);

    explicit MusicWiring(Options options);
    ~MusicWiring();
    MusicWiring(const MusicWiring&) = delete;
    MusicWiring& operator=(const MusicWiring&) = delete;

    // Fills the window's createSpectrumSource and releaseSpectrumSource hooks.
    void fillHooks(SubsystemHooks& hooks);
    // After construction: the page function "RGBMusicPlay".
    void attach(Window* window);

    // The source while the window has one, else null.
    AudioData* spectrumSource() const { return m_source.get(); }

private:
    // "RGBMusicPlay": the song of the application folder from its start; failure when it cannot be opened.
    void rgbMusicPlay(PageCall& call);

    Options m_options;
    std::unique_ptr<AudioData> m_source;
};
