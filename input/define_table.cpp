// Loading of the Define key table.
#include "input/define_table.h"

#include <QFile>

#include <pugixml.hpp>

// Fills the key table in two steps: load() reads the whole file into memory and parse() walks the
// root's element children. Names are upper-cased on insert, so hidCode() must be asked in upper
// case. A row without hidCode stores empty text, which reads like an unknown key.
bool DefineTable::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(file.readAll());
    return true;
}

void DefineTable::parse(const QByteArray& xml)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.constData(), std::size_t(xml.size())))
        return;
    const pugi::xml_node root = document.document_element();
    if (std::string(root.name()) != "keyboard")
        return;
    for (pugi::xml_node row = root.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element)
            continue;
        const QString key = QString::fromUtf8(row.attribute("value").value()).toUpper();
        m_codes.insert(key, QString::fromUtf8(row.attribute("hidCode").value()));
    }
}
