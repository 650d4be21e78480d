// The native end of one page's call interface; see page_bridge.h.
#include "cefclient/page_bridge.h"

#include "cefclient/page_texts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>
#include <optional>
#include <utility>

namespace {

// A query id as the page sent it: a whole number that a double holds exactly (within +-2^53); nullopt for
// anything else (fractions, huge or non-finite numbers, other JSON types), which no 64-bit id can stand for.
std::optional<qint64> queryId(const QJsonValue& value)
{
    constexpr double kLargestExact = 9007199254740992.0; // 2^53
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > kLargestExact)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The refusal of query `id`, echoing the id as the page sent it so the page can match it.
QJsonArray refusal(const QJsonValue& id)
{
    return QJsonArray{QStringLiteral("r"), id, false, page_texts::kRefusedCode, page_texts::kRefusedText};
}

} // namespace

PageBridge::PageBridge(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks))
{
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &PageBridge::flush);
}

void PageBridge::post(const QString& batch)
{
    const QJsonObject object = QJsonDocument::fromJson(batch.toUtf8()).object();
    const QString token = object.value(QLatin1String("t")).toString();
    const QJsonArray messages = object.value(QLatin1String("m")).toArray();
    if (token.isEmpty())
        return;

    if (!hooks_.pageIsOurs || !hooks_.pageIsOurs()) {
        // A page of another origin: every query is refused at once, nothing else is taken.
        QJsonArray answers;
        for (const QJsonValue& value : messages) {
            const QJsonArray m = value.toArray();
            if (m.at(0).toString() == QLatin1String("q"))
                answers.append(refusal(m.at(1)));
        }
        sendTo(token, answers);
        return;
    }

    int first = 0;
    if (token != token_) {
        // A new document always starts with "ready"; anything else is from a document that is gone.
        if (messages.isEmpty() || messages.at(0).toArray().at(0).toString() != QLatin1String("ready"))
            return;
        onReady(token);
        first = 1;
    }
    QJsonArray refused;
    for (int i = first; i < messages.size(); ++i) {
        const QJsonArray m = messages.at(i).toArray();
        const QString kind = m.at(0).toString();
        const std::optional<qint64> id = queryId(m.at(1));
        if (kind == QLatin1String("q")) {
            if (!id) {
                refused.append(refusal(m.at(1)));
                continue;
            }
            auto callback = QueryCallbackPtr(new PageQueryCallback(this, document_, *id));
            if (hooks_.query)
                hooks_.query(*id, m.at(2).toString(), m.at(3).toBool(), callback);
        } else if (kind == QLatin1String("c") && id) {
            canceled_.insert(*id);
            if (hooks_.cancel)
                hooks_.cancel(*id);
        }
    }
    sendTo(token, refused);
}

void PageBridge::sendTo(const QString& token, const QJsonArray& messages)
{
    if (messages.isEmpty())
        return;
    emit deliver(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("t"), token}, {QStringLiteral("m"), messages}})
            .toJson(QJsonDocument::Compact)));
}

void PageBridge::onReady(const QString& token)
{
    token_ = token;
    ++document_;
    navigationPending_ = false;
    refused_ = false;
    canceled_.clear();
    outgoing_ = QJsonArray();
    for (const QJsonArray& event : qAsConst(held_))
        outgoing_.append(event);
    held_.clear();
    scheduleFlush();
    emit ready();
}

void PageBridge::deliverEvent(const QString& name, const QJsonArray& args)
{
    if (refused_)
        return;
    const QJsonArray message{QStringLiteral("e"), name, args};
    if (navigationPending_ || token_.isEmpty()) {
        if (held_.size() >= kMaxHeldEvents)
            held_.removeFirst();
        held_.append(message);
        return;
    }
    enqueue(message);
}

void PageBridge::beginNavigation()
{
    navigationPending_ = true;
    refused_ = false;
}

void PageBridge::navigationEnded(bool stillSameDocument)
{
    if (!navigationPending_ || !stillSameDocument || token_.isEmpty())
        return;
    navigationPending_ = false;
    for (const QJsonArray& event : qAsConst(held_))
        enqueue(event);
    held_.clear();
}

void PageBridge::refuse()
{
    refused_ = true;
    navigationPending_ = false;
    held_.clear();
    outgoing_ = QJsonArray();
    token_.clear();
}

bool PageBridge::isReady() const
{
    return !token_.isEmpty() && !navigationPending_ && !refused_;
}

void PageBridge::reply(quint64 document, qint64 id, bool ok, int code, const QString& text)
{
    if (document != document_ || token_.isEmpty())
        return;
    if (canceled_.remove(id))
        return;
    enqueue(QJsonArray{QStringLiteral("r"), static_cast<double>(id), ok, code, text});
}

void PageBridge::enqueue(const QJsonArray& message)
{
    outgoing_.append(message);
    scheduleFlush();
}

// Everything queued until the next pass of the event loop leaves in order, as one batch. A zero timer rather
// than a posted call: flushNow() can take it back, so a batch sent at once costs no extra pass.
void PageBridge::scheduleFlush()
{
    if (!flushTimer_.isActive())
        flushTimer_.start(0);
}

void PageBridge::flushNow()
{
    if (flushTimer_.isActive())
        flush();
}

void PageBridge::flush()
{
    flushTimer_.stop();
    if (outgoing_.isEmpty() || token_.isEmpty())
        return;
    sendTo(token_, std::exchange(outgoing_, QJsonArray()));
}

// ---------------------------------------------------------------------------------------------------------
PageQueryCallback::PageQueryCallback(PageBridge* bridge, quint64 document, qint64 id)
    : bridge_(bridge), document_(document), id_(id)
{
}

void PageQueryCallback::Success(const QString& response)
{
    answer(true, 0, response);
}

void PageQueryCallback::Failure(int errorCode, const QString& errorMessage)
{
    answer(false, errorCode, errorMessage);
}

void PageQueryCallback::answer(bool ok, int code, const QString& text)
{
    if (answered_.exchange(true))
        return;
    QPointer<PageBridge> bridge = bridge_;
    const quint64 document = document_;
    const qint64 id = id_;
    auto send = [bridge, document, id, ok, code, text] {
        if (bridge)
            bridge->reply(document, id, ok, code, text);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        send();
    else
        QMetaObject::invokeMethod(app, send, Qt::QueuedConnection);
}
