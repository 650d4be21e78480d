// XPath selection and document printing through pugixml.
#include "window/xml_query.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

// Parses XML text into a pugixml document and prints selected nodes, or the whole document, back
// to text. Both entry points take the same path: parse checks form and depth, the capped writer
// gathers the bytes, and fromUtf8 converts them. The limit must be set before printing, and since
// printing returns no status, an overrun shows up through the overflow flag read at the end.
void xml_string_writer::write(const void* data, size_t size)
{
    // The min keeps the subtraction from wrapping. With limit 10 and 8 bytes held, a 3-byte chunk
    // is dropped whole, and the flag then blocks smaller chunks that would leave a gap.
    if (overflow || size > limit - std::min(limit, result.size())) {
        overflow = true;
        return;
    }
    result.append(static_cast<const char*>(data), size);
}

namespace {
// How many nodes are nested inside one another at most, counted without recursion.
std::size_t depthOf(const pugi::xml_node& root)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        deepest = std::max(deepest, ++depth);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until an ancestor has a sibling. In <a><b/><c/></a>, b and c both count as depth
        // 2, and the climb from c ends at root.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root)
            break;
        node = node.next_sibling();
        --depth;
    }
    return deepest;
}

// Well-formed and no deeper than the printing can take.
bool parse(pugi::xml_document& document, const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    return document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()))
           && depthOf(document) <= XmlQuery::kMaxDepth;
}

std::optional<QString> fromUtf8(const xml_string_writer& writer)
{
    // The size is cast to int below, so a larger result must be refused first.
    if (writer.overflow || writer.result.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return QString::fromUtf8(writer.result.data(), static_cast<int>(writer.result.size()));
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
        // An expression such as count(//a) yields a number and ends here.
        if (query.return_type() != pugi::xpath_type_node_set)
            return std::nullopt;
        nodes = query.evaluate_node_set(document);
    } catch (const pugi::xpath_exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    xml_string_writer writer;
    writer.limit = kMaxOutputBytes;
    // No match leaves the writer empty, giving an empty string rather than nullopt.
    for (const pugi::xpath_node& item : nodes) {
        if (writer.overflow)
            break;
        if (item.node())
            item.node().print(writer, "\t", pugi::format_indent, pugi::encoding_auto, 0);
    }
    return fromUtf8(writer);
}

std::optional<QString> XmlQuery::storedForm(const QString& xml)
{
    pugi::xml_document document;
    if (!parse(document, xml))
        return std::nullopt;
    xml_string_writer writer;
    writer.limit = kMaxOutputBytes;
    document.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    return fromUtf8(writer);
}
