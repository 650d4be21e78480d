// Framing of the single-instance channel.
#include "app/instance_protocol.h"
#include "app/instance_window.h"

#include <gtest/gtest.h>

TEST(InstanceProtocol, ItemsAreCutAtSemicolonsAndTheRestWaits)
{
    struct Case {
        QString buffer;
        QStringList items;
        QString rest;
    };
    const QList<Case> cases = {
        {"CMD:show;", {"CMD:show"}, ""},
        {"CMD:show;CMD:show;", {"CMD:show", "CMD:show"}, ""},
        {"CMD:sh", {}, "CMD:sh"},
        {"CMD:show;CMD:", {"CMD:show"}, "CMD:"},
        {";;", {"", ""}, ""},
        {"", {}, ""},
    };
    for (Case c : cases) {
        QString buffer = c.buffer;
        EXPECT_EQ(instance_protocol::takeItems(buffer), c.items) << c.buffer.toStdString();
        EXPECT_EQ(buffer, c.rest) << c.buffer.toStdString();
    }
}

TEST(InstanceProtocol, EveryCommandItemIsAnsweredWithThePid)
{
    EXPECT_EQ(instance_protocol::replyFor("CMD:show", 42), "RES:42;");
    EXPECT_EQ(instance_protocol::replyFor("CMD:other", 42), "RES:42;");
    EXPECT_EQ(instance_protocol::replyFor("CMD:", 7), "RES:7;");
    EXPECT_EQ(instance_protocol::replyFor("show", 42), "");
    EXPECT_EQ(instance_protocol::replyFor("cmd:show", 42), "");
}

TEST(InstanceProtocol, ReplyParsing)
{
    EXPECT_EQ(instance_protocol::parseReply("RES:1234;"), 1234);
    EXPECT_EQ(instance_protocol::parseReply("RES:12"), -1);
    EXPECT_EQ(instance_protocol::parseReply(""), -1);
    // A reply with text around it still ends the wait, but carries no usable process id.
    EXPECT_EQ(instance_protocol::parseReply("xxRES:5;"), 0);
    EXPECT_EQ(instance_protocol::parseReply("RES:5;RES:6;"), 0);
}

TEST(InstanceWindow, TitlePattern)
{
    EXPECT_TRUE(instanceTitleMatches("Mervane"));
    EXPECT_TRUE(instanceTitleMatches("Mervane (2)"));
    EXPECT_TRUE(instanceTitleMatches("Mervane(12)"));
    EXPECT_FALSE(instanceTitleMatches("Brisvale"));
    EXPECT_FALSE(instanceTitleMatches("Mervane 2"));
    EXPECT_FALSE(instanceTitleMatches(""));
    EXPECT_FALSE(instanceTitleMatches("Mervane (" + QString(1100, '1') + ")"));
}
