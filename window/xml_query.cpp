// XPath selection and document printing through pugixml.
#include "window/xml_query.h"

#include <QByteArray>

void xml_string_writer::write(const void* data, size_t size)
{
    result.append(static_cast<const char*>(data), size);
}

namespace {
bool parse(pugi::xml_document& document, const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    return static_cast<bool>(document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString fromUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace

std::optional<QString> XmlQuery::select(const QString& xml, const QString& xpath)
{
    pugi::xml_document document;
    if (!parse(document, xml) || xpath.isEmpty())
        return std::nullopt;

    pugi::xpath_node_set nodes;
    try {
        const std::string expression = xpath.toStdString();
        const pugi::xpath_query query(expression.c_str());
        if (query.return_type() != pugi::xpath_type_node_set)
            return std::nullopt;
        nodes = query.evaluate_node_set(document);
    } catch (const pugi::xpath_exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    xml_string_writer writer;
    for (const pugi::xpath_node& item : nodes) {
        if (item.node())
            item.node().print(writer, "\t", pugi::format_indent, pugi::encoding_auto, 0);
    }
    return fromUtf8(writer.result);
}

std::optional<QString> XmlQuery::storedForm(const QString& xml)
{
    pugi::xml_document document;
    if (!parse(document, xml))
        return std::nullopt;
    xml_string_writer writer;
    document.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    return fromUtf8(writer.result);
}
