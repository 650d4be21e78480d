// Formatters and byte encodings of device settings.
#include "device/key_payload.h"

#include "device/payload_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace payload {

namespace {

const QString kZero = QStringLiteral("0x00");

// A non-negative decimal; anything else counts 0.
quint64 decimalOrZero(const QString& text)
{
    const qint64 value = parseDecimal(text);
    return value < 0 ? 0 : quint64(value);
}

// Two entries, low byte first: up to 255 the bare digits and "0x00"; above, the low byte in two digits
// and the high byte in bare digits (320 gives 40,1).
void appendDpiValue(QStringList& entries, quint64 value)
{
    if (value <= 0xFF) {
        entries << hex(value) << kZero;
    } else {
        entries << hex2(value & 0xFF) << hex((value >> 8) & 0xFF);
    }
}

bool isHexColour(const QString& colour)
{
    // Requires exactly six hex digits, so the callers' two-character slices at 0, 2 and 4 each
    // hold a full byte. The pattern is static and is therefore built once, on the first call.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return pattern.match(colour).hasMatch();
}

// A delay in milliseconds that fits two bytes.
std::optional<quint32> delayValue(const QString& text)
{
    // Out-of-range text is refused rather than turned into 0 as decimalOrZero does, because a
    // wrong pause would change the macro. 65535 passes, 65536 does not.
    bool ok = false;
    const qint64 value = parseDecimal(text, &ok);
    if (!ok || value < 0 || value > 0xFFFF)
        return std::nullopt;
    return quint32(value);
}

// Entries of the steps both macro forms write alike: mouse buttons and the wheel. False for other actions.
bool appendButtonOrWheel(QStringList& entries, const MacroStep& step)
{
    // A true result means exactly three entries were added; on false the list is untouched and the
    // caller tries its own actions. The wheel branches ignore step.value, which parseMacroText
    // sets to "0" because it drops steps with an empty value.
    const QString& a = step.action;
    if (a == QLatin1String("mDown"))
        entries << QStringLiteral("0x81") << step.value << kZero;
    else if (a == QLatin1String("mUp"))
        entries << QStringLiteral("0x01") << step.value << kZero;
    else if (a == QLatin1String("ScrollDown"))
        entries << QStringLiteral("0x03") << QStringLiteral("0xff") << kZero;
    else if (a == QLatin1String("ScrollUp"))
        entries << QStringLiteral("0x03") << QStringLiteral("0x01") << kZero;
    else
        return false;
    return true;
}

} // namespace

// Builds eight entries: mode, two for X, two for Y and three for the colour. DPI is counted in
// steps of 50 and the remainder is lost, so mode 1 with 1600 gives 32 and
// "1,20,0x00,20,0x00,FF,FF,FF". A negative DPI or malformed colour gives an empty string, which
// the encoders report as a failed encoding.
QString formatKeyCode8(const QString& mode, const QString& dpiX, const QString& dpiY, const QString& colour)
{
    const qint64 x = parseDecimal(dpiX);
    const qint64 y = parseDecimal(dpiY);
    if (x < 0 || y < 0)
        return {};
    if (!colour.isEmpty() && !isHexColour(colour))
        return {};
    QStringList entries{mode};
    appendDpiValue(entries, quint64(x) / 50);
    // In mode 1 the X value serves both axes; a negative Y has still been refused above.
    appendDpiValue(entries, parseDecimal(mode) == 1 ? quint64(x) / 50 : quint64(y) / 50);
    if (colour.isEmpty())
        entries << QStringLiteral("FF") << QStringLiteral("FF") << QStringLiteral("FF");
    else
        entries << colour.mid(0, 2) << colour.mid(2, 2) << colour.mid(4, 2);
    return entries.join(QLatin1Char(','));
}

QString formatRepeatKey(const QString& code, const QString& first, const QString& second)
{
    return QStringList{QStringLiteral("0x05"), code, hex(decimalOrZero(first)), hex(decimalOrZero(second))}
        .join(QLatin1Char(','));
}

// Puts the type byte 0x02 before three key entries. Entries past the third are not written, and
// shorter lists are padded first so that the three indexed reads exist.
QString formatHotKey(const QString& keys)
{
    QStringList entries = splitSkipEmpty(keys);
    if (entries.size() == 1)
        entries << kZero;
    entries = padBytes(entries, 3);
    return QStringList{QStringLiteral("0x02"), entries[0], entries[1], entries[2]}.join(QLatin1Char(','));
}

// Turns steps into the byte list of a macro slot, mostly three entries per step. One bad delay or
// move rejects the whole macro, so the caller never stores a shortened one. Unknown actions add
// nothing.
std::optional<QStringList> storedMacroEntries(const MacroSteps& steps, bool withRepeat, const QString& repeatCount)
{
    QStringList entries;
    for (const MacroStep& step : steps) {
        const QString& a = step.action;
        if (appendButtonOrWheel(entries, step))
            continue;
        if (a == QLatin1String("keyDown")) {
            entries << QStringLiteral("0x84") << step.value << kZero;
        } else if (a == QLatin1String("keyUp")) {
            entries << QStringLiteral("0x04") << step.value << kZero;
        } else if (a == QLatin1String("delay")) {
            const std::optional<quint32> delay = delayValue(step.value);
            if (!delay)
                return std::nullopt;
            // Low byte first: 300 is 0x012C and is written as 0x2C, then 1. The direct form uses
            // the opposite order.
            entries << QStringLiteral("0x06") << hex(*delay & 0xFF) << hex(*delay >> 8);
        } else if (a == QLatin1String("moveXY")) {
            const QStringList parts = step.value.split(QLatin1Char(','));
            bool okX = false, okY = false;
            if (parts.size() != 2)
                return std::nullopt;
            // The cast keeps the low 16 bits in two's complement, so -1 becomes 0xFFFF. Each axis
            // gets its own event, high byte first, and an axis that does not move gets none.
            const quint16 x = quint16(parseSignedHex(parts[0], &okX));
            const quint16 y = quint16(parseSignedHex(parts[1], &okY));
            if (!okX || !okY)
                return std::nullopt;
            if (x != 0)
                entries << QStringLiteral("0x85") << hex2(x >> 8) << hex2(x & 0xFF);
            if (y != 0) {
                // Y is stored with its sign reversed: 5 becomes 0xFFFB. Widening to 32 bits before
                // the minus keeps -32768 from overflowing; it comes out as 0x8000 again.
                const quint16 negated = quint16(-qint32(qint16(y)));
                entries << QStringLiteral("0x05") << hex2(negated >> 8) << hex2(negated & 0xFF);
            }
        }
    }
    if (withRepeat)
        entries << QStringLiteral("0x07") << hex(decimalOrZero(repeatCount)) << kZero;
    // The caller checks the list's size against the slot and writes it as the macro's length, so
    // empty items must not be counted.
    entries.removeAll(QString());
    return entries;
}

// The entries of one step of a direct macro; nothing for a delay outside 0 .. 65535.
static std::optional<QStringList> directStepEntries(const MacroStep& step)
{
    const QString& a = step.action;
    QStringList entries;
    if (appendButtonOrWheel(entries, step))
        return entries;
    if (a == QLatin1String("keyDown") || a == QLatin1String("keyUp")) {
        const bool down = a == QLatin1String("keyDown");
        const quint64 code = parseHex(step.value);
        // Codes from 0xE0 on are modifiers and go out as one bit of a mask: 0xE1 gives 0x02. Past
        // 0xE7 no bit is left, and the test gives 0 instead of an oversized shift.
        if (code >= 0xE0) {
            const unsigned bit = code - 0xE0 < 8 ? (1u << (code - 0xE0)) : 0u;
            entries << (down ? QStringLiteral("0x80") : QStringLiteral("0x40")) << hex2(bit) << kZero;
        } else {
            entries << (down ? QStringLiteral("0x81") : QStringLiteral("0x41")) << step.value << kZero;
        }
    } else if (a == QLatin1String("delay")) {
        const std::optional<quint32> delay = delayValue(step.value);
        if (!delay)
            return std::nullopt;
        // High byte first and without a type byte, so a delay takes two entries where a key takes
        // three.
        entries << hex(*delay >> 8) << hex(*delay & 0xFF);
    }
    return entries;
}

std::optional<QStringList> directMacroFrame(const MacroSteps& steps)
{
    // Every step adds its entries and one ","; steps without entries leave an empty item that counts
    // towards the step count (entries / 5) but is not written.
    QString text;
    for (const MacroStep& step : steps) {
        const std::optional<QStringList> entries = directStepEntries(step);
        if (!entries)
            return std::nullopt;
        text += entries->join(QLatin1Char(',')) + QLatin1Char(',');
    }
    // Drops the comma after the last step; left in, it would add an empty item and could raise the
    // step count.
    text.chop(1);
    QStringList items = splitKeepEmpty(text);
    // The tail has the shape of a delay of 5 and completes a closing key event to five entries.
    // Key down, delay, key up makes 3 + 2 + 3 = 8 entries, 10 with the tail, so the count in front
    // is 2.
    items << kZero << QStringLiteral("0x05");
    items.prepend(hex(quint64(items.size()) / 5));
    // The check byte is taken after the count is in front and before the empty items go, so it
    // covers count, steps and tail.
    items << hex2(checkByte(items));
    items.removeAll(QString());
    return items;
}

// Events a record holds: count, kept within the six the record has room for.
static int eventCount(const HotKeyRecord& record)
{
    return std::clamp(record.count, 0, int(record.events.size()));
}

// Fixed layout: the count, six events of three bytes, and the check in byte 19. Events that are
// not used stay zero.
std::array<std::uint8_t, 20> HotKeyRecord::bytes() const
{
    std::array<std::uint8_t, 20> out{};
    out[0] = std::uint8_t(count);
    for (int k = 0; k < eventCount(*this); ++k) {
        out[std::size_t(1 + 3 * k)] = events[std::size_t(k)].flags;
        out[std::size_t(2 + 3 * k)] = events[std::size_t(k)].code;
        out[std::size_t(3 + 3 * k)] = events[std::size_t(k)].extra;
    }
    out[19] = check;
    return out;
}

// Unlike bytes(), leaves out unused events, so the check follows the last event directly: two
// events give eight items.
QStringList HotKeyRecord::items() const
{
    QStringList out{hex2(std::uint8_t(count))};
    for (int k = 0; k < eventCount(*this); ++k) {
        const HotKeyEvent& e = events[std::size_t(k)];
        out << hex2(e.flags) << hex2(e.code) << hex2(e.extra);
    }
    out << hex2(check);
    return out;
}

// Builds presses in the given order and releases in reverse, so the first key down is the last one
// up. Keys E0 and 06 in a mode other than 2 give 80 01, 81 06, 41 06, 40 01 (each followed by 0),
// count 4 and check 0xC1. Unreadable keys or too many of them give no record.
std::optional<HotKeyRecord> buildHotKeyRecord(const QStringList& keys, int mode)
{
    HotKeyRecord record;
    std::vector<std::uint8_t> values;
    for (const QString& key : keys) {
        bool ok = false;
        const quint64 v = parseHex(key, &ok);
        if (!ok)
            return std::nullopt;
        values.push_back(std::uint8_t(v & 0xFF));
    }
    if (mode == 2) {
        // Mode 2 takes pairs of code and extra byte. Each pair yields a press and a release, so
        // the number of values equals the number of events, and six is the most the record holds.
        if (values.size() % 2 != 0 || values.size() > 6)
            return std::nullopt;
        record.count = int(values.size());
        for (int k = 0; 2 * k < record.count; ++k) {
            const std::uint8_t code = values[std::size_t(2 * k)], extra = values[std::size_t(2 * k + 1)];
            record.events[std::size_t(k)] = {0x82, code, extra};
            record.events[std::size_t(record.count - 1 - k)] = {0x42, code, extra};
        }
    } else {
        // Here each key yields two events, so three keys fill the record.
        if (values.size() > 3)
            return std::nullopt;
        record.count = int(2 * values.size());
        for (int k = 0; k < int(values.size()); ++k) {
            const std::uint8_t key = values[std::size_t(k)];
            const bool modifier = key >= 0xE0;
            // The low five bits of the key pick the mask bit: 0xE2 gives 0x04. Codes above 0xE7
            // shift out of the byte and leave 0.
            const std::uint8_t code = modifier ? std::uint8_t(1u << (key & 0x1F) & 0xFF) : key;
            record.events[std::size_t(k)] = {std::uint8_t(modifier ? 0x80 : 0x81), code, 0};
            record.events[std::size_t(record.count - 1 - k)] = {std::uint8_t(modifier ? 0x40 : 0x41), code, 0};
        }
    }
    unsigned sum = unsigned(record.count);
    for (int k = 0; k < record.count; ++k) {
        const HotKeyEvent& e = record.events[std::size_t(k)];
        sum += unsigned(e.flags) + e.code + e.extra;
    }
    // Count, event bytes and check add up to 0x55 modulo 256. The unsigned subtraction may wrap,
    // which does not affect the low byte.
    record.check = std::uint8_t((0x55u - sum) & 0xFF);
    return record;
}

QString scaleDpiForVersion(const QString& version, const QString& keyCode8)
{
    const QStringList entries = splitSkipEmpty(keyCode8);
    if (entries.size() < 4)
        return {};
    // Positions 1 and 3 are the low bytes of X and Y in the layout of formatKeyCode8.
    unsigned x = unsigned(parseHex(entries[1]) & 0xFF);
    unsigned y = unsigned(parseHex(entries[3]) & 0xFF);
    unsigned flag = 0;
    if (version == QLatin1String("25A7FA91") || version == QLatin1String("25A7FA92")) {
        // X alone decides, and Y is halved with it so both axes keep one scale. 8000 DPI arrives
        // as 160, exceeds 0x90 and leaves as 80 with flag 1.
        if (x > 0x90) {
            flag = 1;
            x /= 2;
            y /= 2;
        }
    } else if (version == QLatin1String("25A7FA93") || version == QLatin1String("25A7FA96")) {
        // These versions halve every value first. 12000 DPI arrives as 240, becomes 120, exceeds
        // 0x77 and ends as 60 with flag 1.
        x /= 2;
        y /= 2;
        if (x > 0x77) {
            flag = 1;
            x /= 2;
            y /= 2;
        }
    }
    return QStringList{hex2(x), hex2(y), hex2(flag)}.join(QLatin1Char(','));
}

// Expands six entries to ten: the first three share one check byte, and each of the next three
// gets its own. Fewer than six give an empty string; extra ones are ignored.
QString lightColourGroups(const QString& value)
{
    const QStringList e = splitKeepEmpty(value);
    if (e.size() < 6)
        return {};
    auto check = [](const QStringList& items) { return hex2(checkByte(items)); };
    return QStringList{e[0], e[1], e[2], check({e[0], e[1], e[2]}), e[3], check({e[3]}), e[4], check({e[4]}),
                       e[5], check({e[5]})}
        .join(QLatin1Char(','));
}

// Puts eleven play items before the function, which is where boundMacroSlot looks for the type
// byte of a keyboard binding. Functions other than macros get zeros in the ten items after the
// first, so the offset stays the same.
QStringList playPayload(const drivermap::ConfiguredKey& key, const QString& encoded)
{
    const bool macro = encoded.startsWith(QLatin1String("0x04"));
    QStringList items{QStringLiteral("0x01")};
    if (macro) {
        const quint64 delay = decimalOrZero(key.playDelay);
        const QString light = key.playLight;
        auto piece = [&light](int at) {
            const QString p = light.mid(at, 2);
            return p.isEmpty() ? QStringLiteral("0") : p;
        };
        // Way and type are joined as text into one item, not added. A missing light piece becomes
        // "0" so that later items keep their places.
        items << key.playWay + key.playType << hex(decimalOrZero(key.playCount)) << hex(delay % 256)
              << hex(delay / 256) << light << piece(0) << piece(2) << piece(4) << key.playVoices
              << key.playJitters;
    } else {
        for (int i = 0; i < 10; ++i)
            items << QStringLiteral("0");
    }
    items << splitKeepEmpty(encoded);
    return items;
}

std::array<std::uint8_t, 45> playRecord(const drivermap::ConfiguredKey& key, const QString& encoded)
{
    std::array<std::uint8_t, 45> record{};
    const quint64 delay = decimalOrZero(key.playDelay);
    record[0] = 1;
    record[1] = std::uint8_t(parseDecimal(key.playWay) & 0xFF);
    // A missing count means one play here, whereas playPayload writes 0 for it.
    record[2] = key.playCount.isEmpty() ? 1 : std::uint8_t(parseDecimal(key.playCount) & 0xFF);
    record[3] = std::uint8_t(delay % 256);
    record[4] = std::uint8_t((delay / 256) & 0xFF);
    record[5] = key.lod == QLatin1String("0") ? 0 : 1;
    // lod "2" gives 1 and 1; lod "0" gives 0 and, by wrapping, 0xFF.
    record[6] = std::uint8_t((parseDecimal(key.lod) - 1) & 0xFF);
    const QStringList items = encoded.isEmpty() ? QStringList() : splitKeepEmpty(encoded);
    // The function starts at byte 7; items beyond the record's 45 bytes are dropped and bytes not
    // reached stay zero.
    for (int i = 0; i < items.size() && 7 + i < int(record.size()); ++i)
        record[std::size_t(7 + i)] = std::uint8_t(parseHex(items[i]) & 0xFF);
    return record;
}

// Produces fifteen items: five for play settings, six zeros and four for the function. A longer
// function is refused because it would lengthen the payload; a shorter one is padded.
std::optional<QString> k4Payload(const QString& manner, const QString& count, const QString& delay,
                                 const QString& encoded)
{
    const QStringList function = splitKeepEmpty(encoded);
    if (function.size() > 4)
        return std::nullopt;
    const quint64 d = decimalOrZero(delay);
    QStringList items{QStringLiteral("0x01"), manner, hex2(decimalOrZero(count)), hex2(d & 0xFF),
                      hex2((d >> 8) & 0xFF)};
    for (int i = 0; i < 6; ++i)
        items << kZero;
    items << padBytes(function, 4);
    return items.join(QLatin1Char(','));
}

} // namespace payload
