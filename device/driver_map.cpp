// Driver map and device configuration lookups by attribute scan.
#include "device/driver_map.h"

#include <QRegularExpression>

#include <optional>

namespace drivermap {

namespace {

// pugixml gives an absent attribute, or any attribute of a null node, the value "". The lookups
// below rely on this to chain through a missing row without checks and end with an empty text.
QString text(const pugi::xml_attribute& attribute)
{
    return QString::fromUtf8(attribute.value());
}

// The number an XPath comparison sees in a text: optional spaces, optional "-", digits with an optional
// fraction. Anything else is not a number and equals nothing.
std::optional<double> xpathNumber(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(-?(\\d+(\\.\\d*)?|\\.\\d+))\\s*$"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 1 leaves out the surrounding spaces, so " 2.50 " gives 2.5 and "-.5" gives -0.5.
    return match.captured(1).toDouble();
}

bool sameNumber(const pugi::xml_attribute& attribute, double wanted)
{
    if (!attribute)
        return false;
    const std::optional<double> number = xpathNumber(text(attribute));
    // The numbers are compared, not the spellings: "2", "02" and "2.0" all equal 2.0.
    return number && *number == wanted;
}

} // namespace

// load_buffer first discards what the document held, so nodes taken from it earlier must not be
// used afterwards, even when parsing fails. It parses a copy of the buffer, which lets the local
// bytes go on return.
bool loadText(pugi::xml_document& document, const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    return bool(document.load_buffer(bytes.constData(), std::size_t(bytes.size())));
}

pugi::xml_node findKey(const pugi::xml_document& document, const char* attribute, const QString& value)
{
    const pugi::xml_node root = document.child("Driver");
    const QByteArray wanted = value.toUtf8();
    for (pugi::xml_node key = root.child("Key"); key; key = key.next_sibling("Key")) {
        const pugi::xml_attribute a = key.attribute(attribute);
        // Testing the attribute itself keeps a search for "" from matching a row that lacks it.
        // The comparison is by exact bytes, so "01" does not find "1", unlike the numeric match in
        // configuredKey.
        if (a && wanted == a.value())
            return key;
    }
    return {};
}

QString keyAttribute(const pugi::xml_document& document, const char* byAttribute, const QString& value,
                     const char* attribute)
{
    // The result is empty for a missing row, an absent attribute and an empty one alike; a caller
    // that must tell them apart needs findKey.
    return text(findKey(document, byAttribute, value).attribute(attribute));
}

QString keyLength(const pugi::xml_document& document, const QString& key)
{
    static const QRegularExpression digit(QStringLiteral("\\d"));
    // "12" goes to Index and "Alt" to Task, but a name like "F5" also goes to Index because of its
    // digit.
    const char* by = key.contains(digit) ? "Index" : "Task";
    return keyAttribute(document, by, key, "Length");
}

QStringList keyAddrLength(const pugi::xml_document& document, const QString& index)
{
    const pugi::xml_node key = findKey(document, "Index", index);
    const QString addr = text(key.attribute("Addr"));
    const QString length = text(key.attribute("Length"));
    // Half a pair is never returned: a non-empty list has exactly two entries, Addr first.
    if (addr.isEmpty() || length.isEmpty())
        return {};
    return {addr, length};
}

QString keyAddr(const pugi::xml_document& document, const QString& task)
{
    return keyAttribute(document, "Task", task, "Addr");
}

QString keyCode(const pugi::xml_document& document, const QString& task)
{
    return keyAttribute(document, "Task", task, "Code");
}

QString leftModifierName(const QString& task)
{
    // The match is exact and case-sensitive, so a name that already reads "Left Alt" passes
    // through unchanged.
    if (task == QLatin1String("Alt") || task == QLatin1String("Ctrl") || task == QLatin1String("Shift"))
        return QStringLiteral("Left ") + task;
    if (task == QLatin1String("Win"))
        return QStringLiteral("Left Windows");
    return task;
}

QString driverVersion(const pugi::xml_document& document)
{
    return text(document.child("Driver").attribute("Version"));
}

ConfiguredKey configuredKey(const pugi::xml_document& document, const QString& index)
{
    ConfiguredKey result;
    // The index is parsed once before the scan; a text that is no number returns with found still
    // false.
    const std::optional<double> wanted = xpathNumber(index);
    if (!wanted)
        return result;
    const pugi::xml_node root = document.child("Configuration");
    for (pugi::xml_node mode = root.child("Mode"); mode; mode = mode.next_sibling("Mode")) {
        // The first match ends both loops, so a duplicate Index in the same or a later Mode is
        // never read.
        for (pugi::xml_node key = mode.child("Key"); key; key = key.next_sibling("Key")) {
            if (!sameNumber(key.attribute("Index"), *wanted))
                continue;
            result.found = true;
            result.length = text(key.attribute("Length"));
            result.name = text(key.attribute("Name"));
            result.value = text(key.attribute("Value"));
            result.playCount = text(key.attribute("PlayCount"));
            result.playType = text(key.attribute("PlayType"));
            result.playWay = text(key.attribute("PlayWay"));
            result.playDelay = text(key.attribute("PlayDelay"));
            result.playLight = text(key.attribute("PlayLight"));
            result.playJitters = text(key.attribute("PlayJitters"));
            result.playVoices = text(key.attribute("PlayVoices"));
            result.lod = text(key.attribute("Lod"));
            // The first child can be a text node, so the loop moves on to the first element.
            // Without one, function ends null and both function texts stay empty while found
            // remains true.
            pugi::xml_node function = key.first_child();
            while (function && function.type() != pugi::node_element)
                function = function.next_sibling();
            result.functionType = text(function.attribute("Type"));
            result.functionValue = text(function.attribute("Value"));
            return result;
        }
    }
    return result;
}

QString configurationDeviceId(const pugi::xml_document& document)
{
    const pugi::xml_node root = document.child("Configuration");
    for (pugi::xml_node conf = root.child("Conf"); conf; conf = conf.next_sibling("Conf")) {
        for (pugi::xml_node key = conf.child("Key"); key; key = key.next_sibling("Key")) {
            // The first key numbered 2 ends the search even when its Value is absent, which also
            // gives an empty text.
            if (sameNumber(key.attribute("Index"), 2.0))
                return text(key.attribute("Value"));
        }
    }
    return {};
}

} // namespace drivermap
