// Reading the "Content-Range" header; see content_range.h.
#include "update/content_range.h"

#include <QRegularExpression>
#include <QString>

#include <limits>

// Checks the form of the value first and the numbers after it, so a returned range has 0 <= first
// <= last, and last < total when the total is known.
std::optional<ContentRange> parseContentRange(const QByteArray& value)
{
    static const QRegularExpression form(QStringLiteral("^bytes\\s+([0-9]+)-([0-9]+)/([0-9]+|\\*)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    bool firstOk = false;
    bool lastOk = false;
    // The pattern lets through digits only, but as many as the header holds; toLongLong clears its
    // flag when the number overflows.
    range.first = match.captured(1).toLongLong(&firstOk);
    range.last = match.captured(2).toLongLong(&lastOk);
    if (!firstOk || !lastOk || range.last < range.first)
        return std::nullopt;
    if (match.captured(3) == QLatin1String("*")) {
        // The end lies behind the last byte, which must leave room for it.
        if (range.last == std::numeric_limits<qint64>::max())
            return std::nullopt;
        return range;
    }
    bool totalOk = false;
    range.total = match.captured(3).toLongLong(&totalOk);
    // Positions count from 0: "bytes 0-99/100" passes, "bytes 0-99/99" does not.
    if (!totalOk || range.total <= range.last)
        return std::nullopt;
    return range;
}
