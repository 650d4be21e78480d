// Wire texts and framing of the single-instance channel: "CMD:<word>;" one way, "RES:<pid>;" the other.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace instance_protocol {

inline const QString& serverName()
{
    static const QString name = QStringLiteral("Global\\{776E7BB3-A590-447E-8C5F-21E6F2319DD3}");
    return name;
}

// What one second instance has sent: its bytes are cut into items at each ";" as they arrive; what follows the
// last ";" waits for more. Items are local 8-bit text; they are cut before they are decoded, so a character
// split between two reads arrives whole.
class CommandBuffer {
public:
    // Appends bytes and returns the items they completed, in order.
    QStringList take(const QByteArray& bytes);
    const QByteArray& pending() const { return m_pending; }

private:
    QByteArray m_pending;
};

// The reply to one received item: "RES:<pid>;" for an item that begins with "CMD:", else empty.
QString replyFor(const QString& item, qint64 pid);

// The process id in a reply buffer holding "RES:<digits>;": -1 while no complete reply is there, 0 when
// the text between "RES:" and ";" is not a plain number.
qint64 parseReply(const QString& buffer);

} // namespace instance_protocol
