// Lookups in a Driver map (<Driver><Key Task Index Length Addr Code/>...) and in the page's per-device
// configuration file (<Configuration><Conf/><Mode><Key Index ...><Function Type Value/></Key></Mode>).
// Texts from the page are compared with attribute values; they are never built into a query.
#pragma once

#include <QString>
#include <QStringList>

#include <pugixml.hpp>

namespace drivermap {

// Parses an XML text (UTF-8, with or without byte-order mark) with the default options.
bool loadText(pugi::xml_document& document, const QString& text);

// The first /Driver/Key whose attribute equals value exactly; a null node when there is none.
pugi::xml_node findKey(const pugi::xml_document& document, const char* attribute, const QString& value);
QString keyAttribute(const pugi::xml_document& document, const char* byAttribute, const QString& value,
                     const char* attribute);

// Length of the row named by key: by Index when key contains a decimal digit anywhere, else by Task.
QString keyLength(const pugi::xml_document& document, const QString& key);
// (Addr, Length) of the row whose Index is index when both are non-empty; else an empty list.
QStringList keyAddrLength(const pugi::xml_document& document, const QString& index);
QString keyAddr(const pugi::xml_document& document, const QString& task);
QString keyCode(const pugi::xml_document& document, const QString& task);

// "Alt", "Ctrl", "Shift" -> "Left Alt" ...; "Win" -> "Left Windows"; any other name unchanged. Used while a
// macro or a single-key hot key is encoded, so modifiers resolve to their key rows.
QString leftModifierName(const QString& task);

// The map's own "Version" attribute of /Driver; empty when absent.
QString driverVersion(const pugi::xml_document& document);

// One key of the page's configuration file, as the setting writer reads it. Absent attributes read empty.
struct ConfiguredKey {
    bool found = false;
    QString length, name, value;
    QString playCount, playType, playWay, playDelay, playLight, playJitters, playVoices, lod;
    QString functionType, functionValue;  // first child element's "Type" and "Value"
};

// The first /Configuration/Mode/Key (any Mode, document order) whose Index equals index as a number.
ConfiguredKey configuredKey(const pugi::xml_document& document, const QString& index);
// "Value" of /Configuration/Conf/Key with Index 2: the device id the file belongs to.
QString configurationDeviceId(const pugi::xml_document& document);

} // namespace drivermap
