// XPath queries over page XML text and the tab-indented form in which page XML files are stored.
#pragma once

#include <QString>

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>

// A pugixml output sink that collects the printed bytes (UTF-8) in one string, up to limit bytes; past it
// nothing more is kept and overflow is set.
class xml_string_writer : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override;
    std::string result;
    std::size_t limit = static_cast<std::size_t>(-1);
    bool overflow = false;
};

namespace XmlQuery {

// Printing indents each line with one tab per level, so the printed size grows with depth times nodes: a
// document nested deeper than this, or printing to more than kMaxOutputBytes, is refused.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxOutputBytes = 64u << 20;

// Every node the XPath expression selects in the XML text, printed one after another with tab indentation,
// each line ended by "\n"; attributes print nothing. nullopt when the text is not well-formed XML (an empty
// text included), is nested deeper than kMaxDepth or prints to more than kMaxOutputBytes, or the expression is
// empty, does not compile, or does not yield a node set.
std::optional<QString> select(const QString& xml, const QString& xpath);

// The whole document of a well-formed XML text, as it is stored: the XML declaration line, then the content
// indented with tabs. nullopt when the text is not well-formed XML, is nested deeper than kMaxDepth or prints
// to more than kMaxOutputBytes.
std::optional<QString> storedForm(const QString& xml);

} // namespace XmlQuery
