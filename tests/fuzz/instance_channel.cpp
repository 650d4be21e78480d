// Fuzz target for the single-instance channel's messages. The first byte chooses how the rest is cut into
// reads; the rest goes through the first instance's framing and replies as bytes a second instance sent,
// and through the second instance's reply reading as bytes a first instance answered.
#include "app/instance_protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int readSize = data[0] % 16 + 1;
    const QByteArray sent(reinterpret_cast<const char*>(data + 1), int(size - 1));
    constexpr qint64 kPid = 4242;

    instance_protocol::CommandBuffer buffer;
    QStringList items;
    QString replyBuffer;
    qint64 pid = -1;
    for (int at = 0; at < sent.size(); at += readSize) {
        const QByteArray read = sent.mid(at, readSize);
        items += buffer.take(read);
        replyBuffer += QString::fromUtf8(read);
        if (pid < 0)
            pid = instance_protocol::parseReply(replyBuffer);
    }

    // One item per ";", and what follows the last one waits.
    if (items.size() != sent.count(';') || buffer.pending() != sent.mid(sent.lastIndexOf(';') + 1))
        __builtin_trap();
    for (const QString& item : items) {
        const QString reply = instance_protocol::replyFor(item, kPid);
        const bool command = item.startsWith(QLatin1String("CMD:"));
        if (reply != (command ? QStringLiteral("RES:4242;") : QString()))
            __builtin_trap();
    }
    // A process id is only ever read from a complete reply.
    if (pid >= 0 && !replyBuffer.contains(QLatin1String("RES:")))
        __builtin_trap();
    return 0;
}
