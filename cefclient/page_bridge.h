// The native end of one page's call interface: takes the page's queries, answers them, and sends page
// events to the page's current document once it is ready.
#pragma once

#include "core/query_callback.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class QWebEnginePage;

class PageBridge : public QObject {
    Q_OBJECT
public:
    // Everything the bridge needs from its page; the page supplies it.
    struct Hooks {
        std::function<bool()> pageIsOurs;  // the document shown comes from one of our origins
        std::function<void(qint64 id, const QString& request, bool persistent, const QueryCallbackPtr&)> query;
        std::function<void(qint64 id)> cancel;
    };

    // Held events kept at most while no page of ours is ready (the oldest go first).
    static constexpr int kMaxHeldEvents = 10000;

    explicit PageBridge(Hooks hooks, QObject* parent = nullptr);

    // Called by the page's script through the web channel: a JSON batch {"t": token, "m": [messages]}. A query
    // whose id is not a whole number within +-2^53 is refused like a query of another origin.
    Q_INVOKABLE void post(const QString& batch);

    // --- Native side (GUI thread) ---
    void deliverEvent(const QString& name, const QJsonArray& args);
    // A navigation of ours begins: events from now on wait for the next document.
    void beginNavigation();
    // The page finished a load: `stillSameDocument` tells whether the document that was ready before is
    // still shown (a navigation that became a download, a stopped load); held events then go to it.
    void navigationEnded(bool stillSameDocument);
    // The page shows a page of another origin: drop what is held, send nothing until the next navigation.
    void refuse();
    bool isReady() const;
    QString documentToken() const { return token_; }
    quint64 document() const { return document_; }
    int heldEvents() const { return held_.size(); }

    // Sends what is queued now, as one batch, instead of on the next pass of the event loop.
    void flushNow();

    // Answers query `id` of `document` (GUI thread); nothing when that document is gone or it cancelled.
    void reply(quint64 document, qint64 id, bool ok, int code, const QString& text);

signals:
    // The page's script listens to this: a JSON batch {"t": token, "m": [messages]}.
    void deliver(const QString& batch);
    // A document of ours connected; held events are on their way to it.
    void ready();

private:
    void onReady(const QString& token);
    void enqueue(const QJsonArray& message);
    void scheduleFlush();
    void flush();
    // Sends messages (when there are any) to the document of token as one batch.
    void sendTo(const QString& token, const QJsonArray& messages);

    Hooks hooks_;
    QString token_;             // the ready document's token; empty before the first
    quint64 document_ = 0;      // counts ready documents
    bool navigationPending_ = true;
    bool refused_ = false;
    QList<QJsonArray> held_;
    QJsonArray outgoing_;
    QTimer flushTimer_;  // a zero timer: the next pass of the event loop
    QSet<qint64> canceled_;
};

// The reply end of one page query; answers at most once, from any thread, and nothing when the page's
// document is gone.
class PageQueryCallback : public QueryCallback {
public:
    PageQueryCallback(PageBridge* bridge, quint64 document, qint64 id);
    void Success(const QString& response) override;
    void Failure(int errorCode, const QString& errorMessage) override;
    bool answered() const { return answered_.load(); }

private:
    void answer(bool ok, int code, const QString& text);

    QPointer<PageBridge> bridge_;
    const quint64 document_;
    const qint64 id_;
    std::atomic<bool> answered_{false};
};
