// Command files (".pfd"): the page's command text stored as a Qt data stream of version 14 that holds the
// magic number 0x0A0B0C0D and the base64 form of the text's UTF-8 bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace CommandFile {

constexpr quint32 magic = 0x0A0B0C0D;
constexpr int streamVersion = 14;

QByteArray encode(const QString& commandText);
// nullopt for a foreign, truncated or unreadable file.
std::optional<QString> decode(const QByteArray& fileBytes);

} // namespace CommandFile
