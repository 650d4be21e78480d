// The "Content-Range" header of a partial reply: "bytes <first>-<last>/<total>", the total "*" when unknown.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1; // -1 for "*"

    // Where the file ends: its total, or behind the last byte of the range when the total is unknown.
    qint64 end() const { return total >= 0 ? total : last + 1; }
};

// The range of a header value (space around it allowed); nullopt when the value has another form, a number
// does not fit in 63 bits, or the numbers contradict each other (last before first, total not beyond last).
std::optional<ContentRange> parseContentRange(const QByteArray& value);
