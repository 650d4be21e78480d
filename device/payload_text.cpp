// KeyPayload text helpers: hexadecimal formatting and parsing, splitting and the 0x55 check byte.
#include "device/payload_text.h"

namespace payload {

QString hex(quint64 value)
{
    return QString::number(value, 16);
}

QString hex2(quint64 value)
{
    return QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

// The sign is taken off before the prefix, so "-0x10" gives "10" with negative set.
static QString withoutPrefix(const QString& text, bool* negative)
{
    QString t = text.trimmed();
    *negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        *negative = true;
        t.remove(0, 1);
    }
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.remove(0, 2);
    return t;
}

quint64 parseHex(const QString& text, bool* ok)
{
    bool negative = false;
    const QString digits = withoutPrefix(text, &negative);
    bool parsed = false;
    // A minus sign counts as a parse failure here, since the result is unsigned; parsed then stays
    // false and the caller gets 0.
    const quint64 value = negative || digits.isEmpty() ? 0 : digits.toULongLong(&parsed, 16);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

qint64 parseSignedHex(const QString& text, bool* ok)
{
    bool negative = false;
    const QString digits = withoutPrefix(text, &negative);
    bool parsed = false;
    const qint64 value = digits.isEmpty() ? 0 : digits.toLongLong(&parsed, 16);
    if (ok)
        *ok = parsed;
    if (!parsed)
        return 0;
    // The digits were parsed without their sign, so it is put back only here: "-0x10" gives -16.
    return negative ? -value : value;
}

qint64 parseDecimal(const QString& text, bool* ok)
{
    bool parsed = false;
    const qint64 value = text.trimmed().toLongLong(&parsed, 10);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

QStringList splitKeepEmpty(const QString& list)
{
    return list.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

QStringList splitSkipEmpty(const QString& list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

int nonEmptyCount(const QString& list)
{
    // Empty items are left out, so "0x01,,0x02" counts 2.
    return splitSkipEmpty(list).size();
}

std::uint8_t checkByte(const QStringList& items)
{
    unsigned sum = 0;
    for (const QString& item : items)
        sum += unsigned(parseHex(item));
    // Unsigned arithmetic wraps, so a sum above 0x55 still gives the right byte: items
    // 0x07,0x02,0x00 sum to 9 and give 0x4c, a sum of 0x60 gives 0xf5.
    return std::uint8_t((0x55u - sum) & 0xFFu);
}

std::uint8_t byteListChecksum(const QString& list)
{
    // Keeping the empty items does no harm, as each of them adds 0 to the sum.
    return checkByte(splitKeepEmpty(list));
}

QStringList padBytes(QStringList list, int count)
{
    while (list.size() < count)
        list.append(QStringLiteral("0x00"));
    return list;
}

} // namespace payload
