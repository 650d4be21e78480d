// A bare browser view for the benchmarks' references: a plain QWebEngineView whose page reaches native objects
// over a web channel, nothing of the client.
#pragma once

#include <QFile>
#include <QString>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace bench {

// Gives view a page of an off-the-record profile of its own with a web channel that publishes object under
// objectName, and injects into every document at its creation qwebchannel.js, then globals, then onChannel,
// which runs with the connected channel as `channel`. The page's transport drops the channel's idle notices,
// as the client's page bridge does: each would keep a 50 ms property-update timer running on the native side.
inline QWebEnginePage* makeChannelPage(QWebEngineView& view, const QString& objectName, QObject* object,
                                       const QString& globals, const QString& onChannel)
{
    auto* profile = new QWebEngineProfile();
    auto* page = new QWebEnginePage(profile, &view);
    profile->setParent(page); // the page goes first, then its profile
    view.setPage(page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(objectName, object);
    page->setWebChannel(channel);
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    const QString opening = QStringLiteral(R"(
(function () {
    var nativeTransport = qt.webChannelTransport;
    var idle = JSON.stringify({ type: 4 });
    var transport = { send: function (data) { if (data !== idle) nativeTransport.send(data); } };
    Object.defineProperty(transport, 'onmessage', {
        get: function () { return nativeTransport.onmessage; },
        set: function (fn) { nativeTransport.onmessage = fn; }
    });
    new QWebChannel(transport, function (channel) {
%1
    });
})();
)");
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QString::fromUtf8(channelScript.readAll()) + QLatin1Char('\n') + globals
                         + opening.arg(onChannel));
    page->scripts().insert(script);
    return page;
}

} // namespace bench
