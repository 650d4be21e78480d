// Query ids from the page: whole numbers a double holds exactly are taken, anything else is refused with the
// bridge's failure and never reaches the query handler.
#include "cefclient/page_bridge.h"
#include "cefclient/page_texts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

struct Harness {
    Harness()
    {
        PageBridge::Hooks hooks;
        hooks.pageIsOurs = [] { return true; };
        hooks.query = [this](qint64 id, const QString&, bool, const QueryCallbackPtr&) { queried.append(id); };
        hooks.cancel = [this](qint64 id) { canceled.append(id); };
        bridge = std::make_unique<PageBridge>(hooks);
        QObject::connect(bridge.get(), &PageBridge::deliver, [this](const QString& batch) {
            for (const QJsonValue& m : QJsonDocument::fromJson(batch.toUtf8()).object().value("m").toArray())
                delivered.append(m.toArray());
        });
        bridge->post(R"({"t":"doc","m":[["ready"]]})");
    }
    // Posts one query (or cancel) whose id is the JSON text idText.
    void post(const char* kind, const QString& idText)
    {
        bridge->post(QStringLiteral(R"({"t":"doc","m":[["%1",%2,"{}",false]]})").arg(kind, idText));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<PageBridge> bridge;
    QList<qint64> queried;
    QList<qint64> canceled;
    QList<QJsonArray> delivered;
};

} // namespace

TEST(PageBridgeIds, WholeNumbersWithinTwoToTheFiftyThirdAreTaken)
{
    const std::pair<const char*, qint64> taken[] = {
        {"1", 1}, {"0", 0}, {"-7", -7}, {"3.0", 3}, {"9007199254740992", 9007199254740992LL},
        {"-9007199254740992", -9007199254740992LL}, {"1e15", 1000000000000000LL},
    };
    for (const auto& c : taken) {
        Harness h;
        h.post("q", c.first);
        h.post("c", c.first);
        EXPECT_EQ(h.queried, QList<qint64>{c.second}) << c.first;
        EXPECT_EQ(h.canceled, QList<qint64>{c.second}) << c.first;
        EXPECT_TRUE(h.delivered.isEmpty()) << c.first;
    }
}

TEST(PageBridgeIds, OtherIdsAreRefusedWithTheBridgesFailure)
{
    const char* refused[] = {"1.5", "-0.25", "9007199254740994", "1e19", "-1e19", "1e300",
                             "\"7\"", "null" /* Infinity and NaN as JSON */, "true", "[1]", "{}"};
    for (const char* id : refused) {
        Harness h;
        h.post("q", id);
        h.post("c", id);
        EXPECT_TRUE(h.queried.isEmpty()) << id;
        EXPECT_TRUE(h.canceled.isEmpty()) << id;
        ASSERT_EQ(h.delivered.size(), 1) << id;
        const QJsonArray answer = h.delivered.first();
        EXPECT_EQ(answer.at(0).toString(), "r") << id;
        EXPECT_EQ(answer.at(2).toBool(true), false) << id;
        EXPECT_EQ(answer.at(3).toInt(), page_texts::kRefusedCode) << id;
        EXPECT_EQ(answer.at(4).toString(), page_texts::kRefusedText) << id;
    }
    // The page gets its own id back, so its pending call is answered.
    Harness h;
    h.post("q", "2.5");
    ASSERT_EQ(h.delivered.size(), 1);
    EXPECT_EQ(h.delivered.first().at(1).toDouble(), 2.5);
}
