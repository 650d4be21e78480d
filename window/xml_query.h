// XPath queries over page XML text and the tab-indented form in which page XML files are stored.
#pragma once

#include <QString>

#include <pugixml.hpp>

#include <optional>
#include <string>

// A pugixml output sink that collects the printed bytes (UTF-8) in one string.
class xml_string_writer : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override;
    std::string result;
};

namespace XmlQuery {

// Every node the XPath expression selects in the XML text, printed one after another with tab indentation,
// each line ended by "\n"; attributes print nothing. nullopt when the text is not well-formed XML (an empty
// text included) or the expression is empty, does not compile, or does not yield a node set.
std::optional<QString> select(const QString& xml, const QString& xpath);

// The whole document of a well-formed XML text, as it is stored: the XML declaration line, then the content
// indented with tabs. nullopt when the text is not well-formed XML.
std::optional<QString> storedForm(const QString& xml);

} // namespace XmlQuery
