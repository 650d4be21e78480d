// Framing of the single-instance channel.
#include "instance_protocol.h"

#include <QRegularExpression>

namespace instance_protocol {

QStringList CommandBuffer::take(const QByteArray& bytes)
{
    m_pending.append(bytes);
    QStringList items;
    int start = 0;
    // ";" is one byte in every ASCII-based local encoding and never part of a longer character.
    for (int semicolon = m_pending.indexOf(';'); semicolon >= 0; semicolon = m_pending.indexOf(';', start)) {
        items.append(QString::fromLocal8Bit(m_pending.constData() + start, semicolon - start));
        start = semicolon + 1;
    }
    m_pending.remove(0, start);
    return items;
}

QString replyFor(const QString& item, qint64 pid)
{
    if (!item.startsWith(QLatin1String("CMD:")))
        return QString();
    return QStringLiteral("RES:%1;").arg(pid);
}

qint64 parseReply(const QString& buffer)
{
    static const QRegularExpression pattern(QStringLiteral("RES:(\\d+);"));
    if (!pattern.match(buffer).hasMatch())
        return -1;
    // The whole buffer without its first four and its last character, as the first instance sends it.
    bool ok = false;
    const qulonglong pid = buffer.mid(4, buffer.size() - 5).toULongLong(&ok);
    return ok ? static_cast<qint64>(pid) : 0;
}

} // namespace instance_protocol
