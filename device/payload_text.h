// Helpers for KeyPayload texts: "," separated byte entries, each a hexadecimal number with or without "0x".
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace payload {

// value in lower-case hexadecimal without prefix or leading zeros ("0", "a", "1f", "12c").
QString hex(quint64 value);
// The same, padded with "0" to at least two digits ("0a", "ff", "12c").
QString hex2(quint64 value);

// A hexadecimal text with an optional "0x"/"0X" prefix; ok is false (and the answer 0) when it does not parse.
quint64 parseHex(const QString& text, bool* ok = nullptr);
// A signed hexadecimal text ("-5", "0x10"); 0 when it does not parse.
qint64 parseSignedHex(const QString& text, bool* ok = nullptr);
// A decimal text; ok is false (and the answer 0) when it does not parse.
qint64 parseDecimal(const QString& text, bool* ok = nullptr);

// Items of a byte list: split at "," keeping empty items, or dropping them.
QStringList splitKeepEmpty(const QString& list);
QStringList splitSkipEmpty(const QString& list);

// Number of non-empty items of a byte list.
int nonEmptyCount(const QString& list);

// (0x55 - the sum of the items read as hexadecimal) modulo 256; an item that does not parse counts 0.
std::uint8_t checkByte(const QStringList& items);
std::uint8_t byteListChecksum(const QString& list);

// The list with "0x00" appended until it has count entries; longer lists come back unchanged.
QStringList padBytes(QStringList list, int count);

} // namespace payload
