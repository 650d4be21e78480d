// Fuzz target for the HTTP header handling of our own: any bytes as the "Content-Range" of a partial reply,
// and as a text put into a multipart "Content-Disposition" attribute and a percent-encoded query.
#include "update/content_range.h"
#include "update/http_request_worker.h"

#include <QRegularExpression>
#include <QString>

#include <cctype>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    if (const std::optional<ContentRange> range = parseContentRange(bytes)) {
        if (range->first < 0 || range->last < range->first || range->end() <= range->last)
            __builtin_trap();
    }

    // What goes into a header line never ends the line or the quoted text early.
    const QString text = QString::fromUtf8(bytes);
    const QString attribute = HttpRequestWorker::encodeFormAttribute(QStringLiteral("filename"), text);
    for (const QChar c : attribute) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            __builtin_trap();
    }
    if (!attribute.startsWith(QLatin1String("filename=\"")))
        __builtin_trap();
    static const QRegularExpression unescapedQuote(QStringLiteral("(?<!\\\\)\""));
    const int closing = attribute.indexOf(unescapedQuote, 10);
    const bool extendedFollows = attribute.mid(closing + 1).startsWith(QLatin1String("; filename*=utf-8''"));
    if (closing < 0 || (closing + 1 != attribute.size() && !extendedFollows))
        __builtin_trap();

    const QByteArray encoded = HttpRequestWorker::percentEncode(text);
    if (QByteArray::fromPercentEncoding(encoded) != text.toUtf8())
        __builtin_trap();
    for (const char c : encoded) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%'))
            __builtin_trap();
    }
    return 0;
}
