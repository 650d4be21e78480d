// Fuzz target for the INI text of conf.ini and mouse-settings.ini. The input holds a key, a value and the
// file's text (each of the first two after a length byte): the text is read by key, the key is set to the
// value, and the changed text must give back the value and keep every other key's value.
#include "core/ini_text.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The next piece of the input: a length byte, then that many bytes (fewer at the end).
QByteArray take(const std::uint8_t*& data, std::size_t& size)
{
    if (size == 0)
        return QByteArray();
    const std::size_t length = std::min<std::size_t>(data[0], size - 1);
    const QByteArray piece(reinterpret_cast<const char*>(data + 1), int(length));
    data += length + 1;
    size -= length + 1;
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString key = QString::fromUtf8(take(data, size));
    const QString value = QString::fromUtf8(take(data, size));
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const QString other = key == QLatin1String("Language") ? QStringLiteral("Skin") : QStringLiteral("Language");

    for (const QString& group : {QStringLiteral("info"), QStringLiteral("Mouse")})
        initext::value(text, group, key);
    if (key.isEmpty())
        return 0; // the stores refuse an empty key

    const QByteArray changed = initext::withValue(text, QStringLiteral("info"), key, value);
    if (initext::value(changed, QStringLiteral("info"), key) != value)
        __builtin_trap();
    if (initext::value(changed, QStringLiteral("info"), other) != initext::value(text, QStringLiteral("info"), other))
        __builtin_trap();
    // Setting it again changes nothing more.
    if (initext::withValue(changed, QStringLiteral("info"), key, value) != changed)
        __builtin_trap();
    return 0;
}
