// INI text: Qt's escaping of keys and values, and line-wise lookup and change; see ini_text.h.
#include "core/ini_text.h"

#include <QList>
#include <QStringList>

namespace initext {
namespace {

// Turns INI text into decoded values and writes single values back while leaving the rest of the
// text as it stands. For a lookup, value() splits the text into lines, lets classify() tell
// headers from key lines, and passes the raw value through unescapedItems() and valueFromItems().
// For a change, withValue() walks the same kind of line list, edits it and joins it again. Names
// are compared after decoding, so an escaped spelling in the text still matches. escapedKey() and
// escapedValue() must stay the counterparts of the unescaping functions, because what they write
// is read back through those.
constexpr char kHex[] = "0123456789ABCDEF";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString unescapedKey(const QByteArray& raw)
{
    QString key;
    const int n = raw.size();
    for (int i = 0; i < n; ++i) {
        const char c = raw.at(i);
        if (c == '\\') {
            key += QLatin1Char('/');
        } else if (c == '%' && i + 5 < n && raw.at(i + 1) == 'U') {
            ushort unit = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int h = hexValue(raw.at(i + k));
                ok = ok && h >= 0;
                unit = ushort(unit * 16 + (h < 0 ? 0 : h));
            }
            // With a bad digit only the "%" is taken as text; the loop then goes on at the "U", so
            // no byte is lost.
            if (!ok) {
                key += QLatin1Char(c);
                continue;
            }
            key += QChar(unit);
            // Five here and one from the loop pass the six bytes of the escape: "%U20AC" gives the
            // unit 0x20AC.
            i += 5;
        } else if (c == '%' && i + 2 < n && hexValue(raw.at(i + 1)) >= 0 && hexValue(raw.at(i + 2)) >= 0) {
            // "%20" gives 2 * 16 + 0 = 32, a space.
            key += QChar(ushort(hexValue(raw.at(i + 1)) * 16 + hexValue(raw.at(i + 2))));
            i += 2;
        } else {
            // A run of other bytes is UTF-8 text.
            int end = i + 1;
            // The run is decoded in one piece so that a multi-byte character is not cut. The
            // search starts at i + 1, so a "%" that begins no valid escape is taken as text and
            // the loop still moves on.
            while (end < n && raw.at(end) != '\\' && raw.at(end) != '%')
                ++end;
            key += QString::fromUtf8(raw.constData() + i, end - i);
            i = end - 1;
        }
    }
    return key;
}

// The items of a value: one item unless unquoted commas split it. Quotes keep spaces and separators;
// unquoted space around an item is dropped; an unquoted ";" begins a comment.
QStringList unescapedItems(const QByteArray& raw)
{
    QStringList items;
    QByteArray current;
    int significant = 0; // current's length up to its last quoted or non-space byte
    bool inQuotes = false;
    const int n = raw.size();
    auto appendUnit = [&](uint unit) {
        current += QString(QChar(ushort(unit))).toUtf8();
        significant = current.size();
    };
    auto finishItem = [&] {
        // Cuts unquoted space at the end: for "a b  , c" current holds 5 bytes at the comma but
        // significant is 3, so the item is "a b".
        current.truncate(significant);
        items.append(QString::fromUtf8(current));
        current.clear();
        significant = 0;
    };
    int i = 0;
    while (i < n && isSpace(raw.at(i)))
        ++i;
    for (; i < n; ++i) {
        const char c = raw.at(i);
        if (c == '"') {
            inQuotes = !inQuotes;
            // Everything before the quote is now kept, so a space between unquoted text and an
            // opening quote survives.
            significant = current.size();
        } else if (c == '\\' && i + 1 < n) {
            const char e = raw.at(++i);
            switch (e) {
            case 'a': appendUnit('\a'); break;
            case 'b': appendUnit('\b'); break;
            case 'f': appendUnit('\f'); break;
            case 'n': appendUnit('\n'); break;
            case 'r': appendUnit('\r'); break;
            case 't': appendUnit('\t'); break;
            case 'v': appendUnit('\v'); break;
            case 'x': {
                uint unit = 0;
                // Takes as many hex digits as follow, not just two, and keeps the low 16 bits.
                // This is why escapedValue() must also escape a hex digit that comes right after
                // such an escape.
                while (i + 1 < n && hexValue(raw.at(i + 1)) >= 0)
                    unit = (unit * 16 + uint(hexValue(raw.at(++i)))) & 0xFFFF;
                appendUnit(unit);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint unit = uint(e - '0');
                    // Octal escapes are open-ended too: \101 gives (1 * 8 + 0) * 8 + 1 = 65, "A".
                    while (i + 1 < n && raw.at(i + 1) >= '0' && raw.at(i + 1) <= '7')
                        unit = (unit * 8 + uint(raw.at(++i) - '0')) & 0xFFFF;
                    appendUnit(unit);
                } else {
                    current += e; // \" \' \? \\ and anything unknown: the character itself
                    significant = current.size();
                }
            }
        } else if (!inQuotes && c == ',') {
            finishItem();
            // Space after the comma must go here, since significant only trims the end of an item.
            while (i + 1 < n && isSpace(raw.at(i + 1)))
                ++i;
        } else if (!inQuotes && c == ';') {
            break;
        } else {
            current += c;
            if (inQuotes || !isSpace(c))
                significant = current.size();
        }
    }
    // Runs even when nothing was read, so the list has at least one item: an empty value gives one
    // empty item, and "a," gives "a" and an empty one.
    finishItem();
    return items;
}

QString valueFromItems(const QStringList& items)
{
    if (items.size() != 1)
        return items.join(QStringLiteral(", "));
    const QString& single = items.first();
    // Undoes the doubling of a leading "@" by escapedValue(): "@@home" reads as "@home".
    if (single.startsWith(QLatin1String("@@")))
        return single.mid(1);
    // The result is a null string, yet value() still reports the key as found.
    if (single == QLatin1String("@Invalid()"))
        return QString();
    return single;
}

struct Line {
    QByteArray text;   // without its line end
    bool ended = true; // followed by "\n" in the text
};

// A last line without "\n" is marked as not ended, and a final "\n" adds no empty line, so joining
// unchanged lines gives back the same bytes. "a\nb" becomes "a" (ended) and "b" (not ended).
QList<Line> splitLines(const QByteArray& text)
{
    QList<Line> lines;
    int start = 0;
    while (start < text.size()) {
        const int end = text.indexOf('\n', start);
        if (end < 0) {
            lines.append({text.mid(start), false});
            break;
        }
        lines.append({text.mid(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

enum class Kind { Other, Section, Entry };

// What one line is: a section header with its name, a key line with its key and raw value, or else.
Kind classify(const QByteArray& line, QString* name, QByteArray* rawValue)
{
    // Trimming also takes off the "\r" of a CRLF line end, which splitLines() leaves in the text.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
        return Kind::Other;
    if (trimmed.startsWith('[')) {
        // Without a "]" the rest of the line is the name: "[main" has size 5, so the 4 characters
        // after the bracket are taken.
        const int close = trimmed.lastIndexOf(']');
        *name = unescapedKey(trimmed.mid(1, (close < 0 ? trimmed.size() : close) - 1));
        return Kind::Section;
    }
    const int eq = trimmed.indexOf('=');
    // Covers both a line without "=" (-1) and one with nothing before it (0).
    if (eq <= 0)
        return Kind::Other;
    *name = unescapedKey(trimmed.left(eq).trimmed());
    // withValue() passes null here, as it replaces a value without reading the old one.
    if (rawValue)
        *rawValue = trimmed.mid(eq + 1);
    return Kind::Entry;
}

} // namespace

QByteArray escapedKey(const QString& key)
{
    QByteArray out;
    for (const QChar qc : key) {
        const ushort c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                   || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            // 0xE9 is 233: 233 / 16 = 14 and 233 % 16 = 9 give "%E9". A "%" or "\" in the key also
            // takes this form, so it cannot be read back as an escape or a "/".
            out += '%';
            out += kHex[c / 16];
            out += kHex[c % 16];
        } else {
            out += "%U";
            // Writes four digits, highest first, the exact number unescapedKey() expects. A
            // character outside the 16-bit range is two units and so becomes two escapes.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
        }
    }
    return out;
}

QByteArray escapedValue(const QString& value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeNextIfHex && c < 0x80 && hexValue(char(c)) >= 0) {
            // The flag stays set because this escape is open-ended as well: unit 1 followed by
            // "AB" is written \x1\x41\x42, since a plain "A" would be read as one more digit of
            // the number.
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case 0: out += "\\0"; escapeNextIfHex = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextIfHex = true;
            } else if (c < 0x80) {
                out += char(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                // Both halves are converted together, as a lone surrogate has no valid UTF-8 form.
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(QChar(c)).toUtf8();
            }
        }
    }
    // Unquoted, the text would be split at ",", cut at ";" and stripped of its outer spaces by
    // unescapedItems().
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

std::optional<QString> value(const QByteArray& text, const QString& group, const QString& key)
{
    std::optional<QString> found;
    bool inGroup = false;
    QString name;
    QByteArray raw;
    for (const Line& line : splitLines(text)) {
        switch (classify(line.text, &name, &raw)) {
        case Kind::Section:
            // Set anew at each header: key lines before the first header belong to no group, and a
            // group spread over several sections is searched in all of them.
            inGroup = name == group;
            break;
        case Kind::Entry:
            if (inGroup && name == key)
                found = valueFromItems(unescapedItems(raw)); // a later line of the same key wins
            break;
        case Kind::Other:
            break;
        }
    }
    return found;
}

QByteArray withValue(const QByteArray& text, const QString& group, const QString& key, const QString& value)
{
    const QByteArray entry = escapedKey(key) + '=' + escapedValue(value);
    QList<Line> lines = splitLines(text);
    int replaced = -1;
    int groupEnd = -1; // the last key line (or the header) of the last section named group
    bool inGroup = false;
    QString name;
    for (int i = 0; i < lines.size(); ++i) {
        switch (classify(lines.at(i).text, &name, nullptr)) {
        case Kind::Section:
            inGroup = name == group;
            if (inGroup)
                groupEnd = i;
            break;
        case Kind::Entry:
            if (!inGroup)
                break;
            groupEnd = i;
            if (name != key)
                break;
            if (replaced < 0) {
                // The first matching line takes the new text; later ones have to go, because
                // value() returns the last match and would still read an old value.
                lines[i].text = entry;
                replaced = i;
            } else {
                // Steps back so that the loop's ++i lands on the line that moved into the freed
                // place.
                lines.removeAt(i--);
                groupEnd = i;
            }
            break;
        case Kind::Other:
            break;
        }
    }
    if (replaced < 0 && groupEnd >= 0) {
        // Without a line end here the entry would run on from the previous line: "[a]\nx=1" with y
        // set to 2 becomes "[a]\nx=1\ny=2\n".
        lines[groupEnd].ended = true;
        lines.insert(groupEnd + 1, {entry, true});
    } else if (replaced < 0) {
        // A new group is set off by a blank line unless the text already ends with one; in empty
        // text the header comes first.
        if (!lines.isEmpty()) {
            lines.last().ended = true;
            if (!lines.last().text.trimmed().isEmpty())
                lines.append({QByteArray(), true});
        }
        lines.append({'[' + escapedKey(group) + ']', true});
        lines.append({entry, true});
    }
    QByteArray out;
    for (const Line& line : qAsConst(lines)) {
        out += line.text;
        if (line.ended)
            out += '\n';
    }
    return out;
}

} // namespace initext
