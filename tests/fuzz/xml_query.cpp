// Fuzz target for the XML query and the stored form: the bytes up to the first newline are the XPath
// expression, the rest is the XML text.
#include "window/xml_query.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int split = bytes.indexOf('\n');
    const QString xpath = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString xml = QString::fromUtf8(split < 0 ? QByteArray() : bytes.mid(split + 1));
    XmlQuery::select(xml, xpath);
    const auto stored = XmlQuery::storedForm(xml);
    if (stored && !XmlQuery::storedForm(*stored))
        __builtin_trap(); // the stored form of a document is itself a document
    return 0;
}
