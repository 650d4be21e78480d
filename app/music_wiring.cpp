// Wiring of the music spectrum source into the main window.
#include "app/music_wiring.h"

#include "cefclient/client_handler.h"
#include "core/process_state.h"
#include "window/window.h"

#include <QDir>

// Connects the spectrum source to the window's hooks and to the page function that plays the song.
// The create hook must run before a play request can succeed; the release hook drops the source
// again. The hooks and the page function hold a bare this, so the wiring must outlive their use.
MusicWiring::Options MusicWiring::standardOptions(std::function<QString()> loadPath)
{
    Options options;
    options.appFolder = appDirectory();
    options.loadPath = std::move(loadPath);
    // The refresh timer runs on the GUI thread; the sender delivers to the browsers filed under the key.
    options.sender = [](const QString& pageKey, const QString& text) {
        // The handler is looked up at each send, so data is dropped while there is none.
        if (const QSharedPointer<ClientHandler> handler = clientHandler())
            handler->SendRGBMusicData(pageKey, text);
    };
    return options;
}

MusicWiring::MusicWiring(Options options) : m_options(std::move(options)) {}

MusicWiring::~MusicWiring() = default;

void MusicWiring::fillHooks(SubsystemHooks& hooks)
{
    hooks.createSpectrumSource = [this] {
        const QString loadPath = m_options.loadPath ? m_options.loadPath() : QString();
        // The page key is fixed here; a later change of the load path takes effect only when the
        // source is made again.
        m_source = std::make_unique<AudioData>(musicPageKey(loadPath), m_options.sender,
                                               m_options.makeOutput ? m_options.makeOutput() : nullptr);
    };
    hooks.releaseSpectrumSource = [this] { m_source.reset(); };
}

void MusicWiring::attach(Window* window)
{
    window->setPageFunction(QStringLiteral("RGBMusicPlay"), [this](PageCall& call) { rgbMusicPlay(call); });
}

void MusicWiring::rgbMusicPlay(PageCall& call)
{
    const QString song = QDir(m_options.appFolder).filePath(QLatin1String(music_texts::songFile));
    // The null test comes first, so a request before creation or after release is answered as a
    // failure.
    if (!m_source || !m_source->setSource(song)) {
        call.failure(QLatin1String(music_texts::rgbMusicPlayFailed));
        return;
    }
    m_source->playMusic();
    call.success(QLatin1String(music_texts::rgbMusicPlaySuccess));
}
