// Framing of the single-instance channel.
#include "app/instance_lock.h"
#include "app/instance_protocol.h"
#include "app/instance_socket.h"
#include "app/instance_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Checks what two program instances rely on to find and answer each other. Incoming bytes collect
// in a buffer that hands out an item at each semicolon, an item starting with CMD: yields a RES:
// reply carrying a process id, and that reply is parsed back to a number. The remaining tests
// cover the window title pattern, the socket and lock paths derived from a private folder, and the
// states of the lock that one holder at a time may own.
TEST(InstanceProtocol, ItemsAreCutAtSemicolonsAndTheRestWaits)
{
    struct Case {
        QList<QByteArray> reads;
        QStringList items;
        QByteArray rest;
    };
    const QList<Case> cases = {
        {{"CMD:show;"}, {"CMD:show"}, ""},
        {{"CMD:show;CMD:show;"}, {"CMD:show", "CMD:show"}, ""},
        {{"CMD:sh"}, {}, "CMD:sh"},
        {{"CMD:sh", "ow;"}, {"CMD:show"}, ""},
        {{"CMD:show;CMD:"}, {"CMD:show"}, "CMD:"},
        {{";;"}, {"", ""}, ""},
        {{""}, {}, ""},
        // A character cut between two reads arrives whole.
        {{"CMD:\xc3", "\xa9;"}, {QString::fromLocal8Bit("CMD:\xc3\xa9")}, ""},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, since an unfinished rest would otherwise run into the next
        // case's first read.
        instance_protocol::CommandBuffer buffer;
        QStringList items;
        for (const QByteArray& read : c.reads)
            items += buffer.take(read);
        EXPECT_EQ(items, c.items) << c.reads.join('|').toStdString();
        EXPECT_EQ(buffer.pending(), c.rest) << c.reads.join('|').toStdString();
    }
}

TEST(InstanceProtocol, EveryCommandItemIsAnsweredWithThePid)
{
    EXPECT_EQ(instance_protocol::replyFor("CMD:show", 42), "RES:42;");
    EXPECT_EQ(instance_protocol::replyFor("CMD:other", 42), "RES:42;");
    // The prefix alone decides: an empty or unknown command is still answered, while a missing or
    // lower-case prefix gives an empty reply.
    EXPECT_EQ(instance_protocol::replyFor("CMD:", 7), "RES:7;");
    EXPECT_EQ(instance_protocol::replyFor("show", 42), "");
    EXPECT_EQ(instance_protocol::replyFor("cmd:show", 42), "");
}

TEST(InstanceProtocol, ReplyParsing)
{
    EXPECT_EQ(instance_protocol::parseReply("RES:1234;"), 1234);
    // Without the closing semicolon the result is -1, which stays distinct from the 0 of a
    // finished but unusable reply.
    EXPECT_EQ(instance_protocol::parseReply("RES:12"), -1);
    EXPECT_EQ(instance_protocol::parseReply(""), -1);
    // A reply with text around it still ends the wait, but carries no usable process id.
    EXPECT_EQ(instance_protocol::parseReply("xxRES:5;"), 0);
    EXPECT_EQ(instance_protocol::parseReply("RES:5;RES:6;"), 0);
}

TEST(InstanceWindow, TitlePattern)
{
    EXPECT_TRUE(instanceTitleMatches("Mervane"));
    // The space before the bracket is optional, but a number has to stand in brackets.
    EXPECT_TRUE(instanceTitleMatches("Mervane (2)"));
    EXPECT_TRUE(instanceTitleMatches("Mervane(12)"));
    EXPECT_FALSE(instanceTitleMatches("Brisvale"));
    EXPECT_FALSE(instanceTitleMatches("Mervane 2"));
    EXPECT_FALSE(instanceTitleMatches(""));
    // The shape is right here, so only the length, 1110 characters, can make this title fail.
    EXPECT_FALSE(instanceTitleMatches("Mervane (" + QString(1100, '1') + ")"));
}

TEST(InstanceChannelPaths, TheSocketFitsEvenBelowALongPrivateFolder)
{
    const QString shortFolder = "/run/user/1000/quenmar";
    EXPECT_EQ(instanceSocketPath(shortFolder), shortFolder + "/instance.sock");
    EXPECT_EQ(instanceLockPath(shortFolder), shortFolder + "/instance.lock");

    // With "/instance.sock" added, each of these paths would take 136 bytes, more than the 108 a
    // Unix socket address holds on Linux.
    const QString longA = "/home/someone/" + QString(100, 'a') + "/quenmar";
    const QString longB = "/home/someone/" + QString(100, 'b') + "/quenmar";
    const QString socketA = instanceSocketPath(longA);
    EXPECT_LE(QFile::encodeName(socketA).size(), kMaxSocketPathBytes);
    EXPECT_TRUE(socketA.startsWith(QStringLiteral("%1/quenmar-%2/").arg(QDir::tempPath()).arg(::getuid())))
        << socketA.toStdString();
    // Instances that share a private folder meet; others do not.
    EXPECT_EQ(instanceSocketPath(longA), socketA);
    EXPECT_NE(instanceSocketPath(longB), socketA);
    struct stat info = {};
    // lstat describes the entry itself, so a symbolic link in the folder's place would not be
    // followed.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(socketA).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceChannelPaths, OnlyOneHolderOfTheInstanceLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = instanceLockPath(dir.path());
    // Held by pointer so that the lock can be given up in mid-test by destroying its owner.
    auto first = std::make_unique<InstanceLock>(path);
    InstanceLock second(path);
    EXPECT_EQ(first->tryLock(), InstanceLock::State::Held);
    // Asking again while holding the lock is harmless and reports the same state.
    EXPECT_EQ(first->tryLock(), InstanceLock::State::Held);
    EXPECT_EQ(second.tryLock(), InstanceLock::State::HeldElsewhere);
    first.reset();
    EXPECT_EQ(second.tryLock(), InstanceLock::State::Held);

    // A lock file that cannot be created, here for want of its folder, is told apart from one held
    // by another instance.
    InstanceLock nowhere(dir.filePath("missing/instance.lock"));
    EXPECT_EQ(nowhere.tryLock(), InstanceLock::State::Unavailable);
    EXPECT_FALSE(nowhere.isHeld());
}
