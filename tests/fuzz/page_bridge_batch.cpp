// Fuzz target for the page bridge's message batches: the first byte chooses whether the page counts as ours,
// the rest is the batch text the page's script posts. Replies and held events go out through the bridge too.
#include "cefclient/page_bridge.h"
#include "tests/fuzz/qt_app.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeApplication(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool ours = data[0] & 1;
    QList<qint64> queries;
    PageBridge::Hooks hooks;
    hooks.pageIsOurs = [ours] { return ours; };
    hooks.query = [&queries](qint64 id, const QString&, bool, const QueryCallbackPtr& callback) {
        queries.append(id);
        if (queries.size() % 2)
            callback->Success(QStringLiteral("answered"));
    };
    hooks.cancel = [](qint64) {};
    PageBridge bridge(hooks);
    bridge.deliverEvent(QStringLiteral("onDeviceData"), QJsonArray{QStringLiteral("held")});
    const QString batch = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    bridge.post(batch);
    for (qint64 id : qAsConst(queries))
        bridge.reply(bridge.document(), id, false, 3, QStringLiteral("late"));
    bridge.post(batch); // the same batch again: a document that is already known
    QCoreApplication::processEvents();
    if (!ours && !queries.isEmpty())
        __builtin_trap(); // a page of another origin reached the query handler
    return 0;
}
