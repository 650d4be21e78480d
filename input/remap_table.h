// The remap table: which mouse button (or key) is replaced by which commands, parsed from the page's edited
// virtual map, and the command items and tasks the player plays.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>

// A button (code = its press value, flag 10) or a key (code = scan code, flag = E0 prefix bit).
struct RemapKey {
    quint16 code = 0;
    quint16 flag = 0;
    bool operator<(const RemapKey& other) const
    {
        return code != other.code ? code < other.code : flag < other.flag;
    }
    bool operator==(const RemapKey& other) const { return code == other.code && flag == other.flag; }
};

// The flag of every mouse-button key.
constexpr quint16 kMouseKeyFlag = 10;

struct CommandItem {
    QString word;
    QString argument;
    bool operator==(const CommandItem& other) const { return word == other.word && argument == other.argument; }
};
using CommandItems = QList<CommandItem>;

struct RemapEntry {
    int playtype = 0;
    int playcount = 0;
    int playdelay = 0;
    int playauxiliary = 0;
    CommandItems items;
};

using RemapTable = std::map<RemapKey, RemapEntry>;

// One run of an entry: its play settings and items, and whether a press (0) or a release (1) started it.
struct CommandTask : RemapEntry {
    int releaseFlag = 0;
};

// Looks a key name up in the Define key table: its HID code text, or empty text when it has none.
using DefineLookup = std::function<QString(const QString& key)>;

// Parses the page's virtual map text into `table` (always replaced). False when the text is not XML or its
// root is not "map"; the table is then empty.
bool parseVirtualStr(const QString& text, const DefineLookup& lookup, RemapTable* table);

// The items of one mapping by its type and mapping text.
CommandItems itemsForMapping(const QString& type, const QString& value, const DefineLookup& lookup);

// The items of a macro text: labels with a name in round brackets.
CommandItems macroTextItems(const QString& value, const DefineLookup& lookup);
