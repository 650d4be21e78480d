// Parsing of the page's virtual map into the remap table.
#include "input/remap_table.h"

#include "input/input_texts.h"

#include <QDebug>
#include <QLoggingCategory>

#include <pugixml.hpp>

// Turns the page's XML map into a table keyed by scancode and flag, where each entry holds play
// settings and the command items to play. parseVirtualStr() walks the root's children and hands
// each one's type, with the value of its first child, to itemsForMapping(), which picks a builder
// by type. Key names become code texts through the caller's lookup; an unknown name drops a macro
// step or a key from a list but does not fail the parse.
Q_LOGGING_CATEGORY(remapLog, "quenmar.input.remap", QtInfoMsg)

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString attribute(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

int signedAttribute(const pugi::xml_node& node, const char* name)
{
    // A missing or unreadable attribute counts as 0, so an element without playtype gets playtype
    // 0.
    return attribute(node, name).toInt();
}

quint16 unsignedAttribute(const pugi::xml_node& node, const char* name)
{
    // Negative numbers and those above 65535 also give 0.
    return attribute(node, name).toUShort();
}

bool isMouseButtonName(const QString& name)
{
    for (const char* button : input_texts::mouseButtonNames) {
        if (name == text(button))
            return true;
    }
    return false;
}

// CTRL, SHIFT, ALT and WIN stand for the left modifiers; every other name goes through the Define table.
QString macroCode(const QString& name, const DefineLookup& lookup)
{
    static const struct {
        const char* name;
        const char* code;
    } modifiers[] = {{"CTRL", "E0"}, {"SHIFT", "E1"}, {"ALT", "E2"}, {"WIN", "E3"}};
    for (const auto& modifier : modifiers) {
        if (name == QLatin1String(modifier.name))
            return QLatin1String(modifier.code);
    }
    // Without a lookup the code is empty, and macroTextItems() then drops the step.
    return lookup ? lookup(name) : QString();
}

CommandItem macroItem(const QString& label, const QString& name, const DefineLookup& lookup)
{
    using namespace input_texts;
    // The name decides between mouse and keyboard: 按下(左键) gives MouseDown, 按下(A) gives
    // KeybroadDown.
    if (label == text(macroPress))
        return {QLatin1String(isMouseButtonName(name) ? wordMouseDown : wordKeyDown), macroCode(name, lookup)};
    if (label == text(macroRelease))
        return {QLatin1String(isMouseButtonName(name) ? wordMouseUp : wordKeyUp), macroCode(name, lookup)};
    // Moves and delays carry their text on unchanged; no code is looked up for it.
    if (label == text(macroMove))
        return {QLatin1String(wordMoveXY), name};
    if (label == text(macroDelay))
        return {QLatin1String(wordDelayTime), name};
    // The Define table has no names for the wheel: 滚轮(上滚) and 滚轮(下滚) turn it one notch up or down.
    if (label == text(macroWheel)) {
        if (name == text(macroWheelUp))
            return {QLatin1String(wordWheelUp), QStringLiteral("1")};
        if (name == text(macroWheelDown))
            return {QLatin1String(wordWheelDown), QStringLiteral("-1")};
    }
    // An unknown label or wheel name gives an empty item, which the caller leaves out.
    return {};
}

CommandItems keyListItems(const QString& value, const DefineLookup& lookup)
{
    // Skipping empty parts means that an empty value or a lone "+" gives no items.
    const QStringList parts = value.split('+', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    QString codes;
    for (int i = 0; i < parts.size(); ++i) {
        // Modifiers have no shortcut here as they do in macroCode(), so the lookup itself must
        // know them. If it gives E0 for CTRL and 06 for C, "Ctrl+C" becomes "E0,06".
        const QString code = lookup ? lookup(parts.at(i).toUpper().trimmed()) : QString();
        qCDebug(remapLog).noquote() << parts.at(i) << code;
        if (code.isEmpty())
            continue;
        codes += code;
        if (i != parts.size() - 1)
            codes += ',';
    }
    return {{QLatin1String(input_texts::wordKeyboard), codes}};
}

QString mouseFunctionCode(const QString& value)
{
    static const struct {
        const char* name;
        const char* code;
    } functions[] = {{"LeftClick", "1"}, {"RightClick", "2"}, {"MiddleClick", "4"}, {"Back", "8"}, {"Forward", "10"}};
    for (const auto& function : functions) {
        if (value == QLatin1String(function.name))
            return QLatin1String(function.code);
    }
    return {};
}

} // namespace

CommandItems macroTextItems(const QString& value, const DefineLookup& lookup)
{
    CommandItems items;
    // Each step reads label(name), so cutting at ")" leaves "label(name": 按下(A)弹起(A) gives the
    // parts 按下(A and 弹起(A, played in that order.
    for (const QString& part : value.split(')', Qt::SkipEmptyParts)) {
        // The search starts at index 1, so a part needs a label of at least one character; "(A" is
        // skipped.
        const int open = part.indexOf('(', 1);
        if (open < 1)
            continue;
        const QString label = part.left(open).trimmed();
        // Upper case matches the keys of the Define table, so "a" and "A" find the same code.
        const QString name = part.mid(open + 1).toUpper().trimmed();
        const CommandItem item = macroItem(label, name, lookup);
        if (!item.word.isEmpty() && !item.argument.isEmpty())
            items.append(item);
    }
    return items;
}

CommandItems itemsForMapping(const QString& type, const QString& value, const DefineLookup& lookup)
{
    using namespace input_texts;
    if (type == QLatin1String(typeMacro))
        return macroTextItems(value, lookup);
    if (type == QLatin1String(typeMacroFunction)) {
        qCDebug(remapLog).noquote() << value;
        QString word;
        if (value == text(customSwitch))
            word = QLatin1String(wordSwitchCustom);
        else if (value == text(interruptRun))
            word = QLatin1String(wordStopCustom);
        // The argument is a fixed character, not text from the page.
        return {{word, QString(QChar(0xFFFF))}};
    }
    if (type == QLatin1String(typeKeyboard) || type == QLatin1String(typeHotKey))
        return keyListItems(value, lookup);
    if (type == QLatin1String(typeShortcut))
        return {{QLatin1String(wordShortcut), value}};
    if (type == QLatin1String(typeMouse) || type == QLatin1String(typeMouseFunction))
        return {{QLatin1String(wordMouse), mouseFunctionCode(value)}};
    if (type == QLatin1String(typeText))
        return {{QLatin1String(wordText), value}};
    if (value.isEmpty())
        return {};
    // A type not listed above becomes the command word itself, so type "WheelUp" with value "1"
    // gives the same item as the macro step 滚轮(上滚).
    return {{type, value}};
}

bool parseVirtualStr(const QString& virtualStr, const DefineLookup& lookup, RemapTable* table)
{
    // Cleared first, so each failing return leaves the caller an empty table instead of old
    // mappings.
    table->clear();
    const QByteArray utf8 = virtualStr.toUtf8();
    pugi::xml_document document;
    if (!document.load_buffer(utf8.constData(), std::size_t(utf8.size())))
        return false;
    const pugi::xml_node root = document.document_element();
    if (std::string(root.name()) != "map")
        return false;

    // Filled on the side and swapped in at the end, once every element has been read.
    RemapTable parsed;
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        const pugi::xml_node first = element.first_child();
        // The value sits on the first child, so an element without children adds no entry and its
        // button stays unmapped.
        if (!first)
            continue;
        RemapKey key;
        key.code = unsignedAttribute(element, "scancode");
        key.flag = unsignedAttribute(element, "flag");
        RemapEntry entry;
        entry.playtype = signedAttribute(element, "playtype");
        entry.playcount = signedAttribute(element, "playcount");
        entry.playdelay = signedAttribute(element, "playdelay");
        entry.playauxiliary = signedAttribute(element, "playauxiliary");
        qCDebug(remapLog).noquote() << attribute(element, "name") << entry.playauxiliary;
        entry.items = itemsForMapping(attribute(element, "type"), attribute(first, "value"), lookup);
        // A later element with the same scancode and flag replaces the earlier one. An entry
        // without items is stored too, so the filter still swallows its button.
        parsed[key] = entry;
    }
    table->swap(parsed);
    return true;
}
