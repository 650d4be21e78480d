// Encoding and decoding of command files.
#include "window/command_file.h"

#include <QDataStream>
#include <QIODevice>

// Wraps command text in a small tagged stream and unwraps it again; both directions must use the
// same stream version and field order.
QByteArray CommandFile::encode(const QString& commandText)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    // The byte array is preceded by its 4-byte length, so "Hi" becomes "SGk=" and the file has 4 +
    // 4 + 4 = 12 bytes.
    stream << magic << commandText.toUtf8().toBase64();
    return bytes;
}

std::optional<QString> CommandFile::decode(const QByteArray& fileBytes)
{
    QDataStream stream(fileBytes);
    stream.setVersion(streamVersion);
    quint32 fileMagic = 0;
    stream >> fileMagic;
    if (fileMagic != magic || stream.status() != QDataStream::Ok)
        return std::nullopt;
    QByteArray encoded;
    stream >> encoded;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromBase64(encoded));
}
