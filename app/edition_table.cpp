// Reading the built-in edition table.
#include "app/edition_table.h"

#include <pugixml.hpp>

// Parses the table, takes the edition name from the root and copies the attributes of the first
// sibling element whose "Name" equals it. If parsing fails, the result keeps parsed false; if
// nothing matches, parsed is true and config stays empty.
EditionTableResult readEditionTable(const QByteArray& xml)
{
    EditionTableResult result;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())))
        return result;
    result.parsed = true;

    const pugi::xml_node root = doc.child("root");
    result.editionName = QString::fromUtf8(root.attribute("name").value());
    const QByteArray wanted = result.editionName.toUtf8();

    // The first "client" child and every sibling after it, whatever its element name.
    for (pugi::xml_node node = root.child("client"); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        // Compares UTF-8 bytes, so case and spaces count.
        if (wanted != node.attribute("Name").value())
            continue;
        for (const pugi::xml_attribute& attr : node.attributes())
            result.config.insert(QString::fromUtf8(attr.name()), QString::fromUtf8(attr.value()));
        break;
    }
    return result;
}

bool editionKeepsTrayMode(const QString& editionName)
{
    // Exact, case-sensitive comparison.
    return editionName == QLatin1String("Pelmo") || editionName == QLatin1String("Drumlet TRV7");
}
