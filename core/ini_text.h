// Reading and changing string values in the text of an INI file, in the form Qt's INI format writes them:
// "[group]" lines, "key=value" lines, keys and group names with "%XX" escapes, values with C-style escapes and
// quotes around text holding ",", ";" or "=" or beginning or ending with a space.
//
// The file's text is changed in memory and written by the caller in one checked step, so a failed write
// never leaves a cut file; lines other than the one changed stay as they were.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace initext {

// The value of key in group; nullopt when the text has no such key. A value written as a list (unquoted
// commas) reads as its items joined by ", ".
std::optional<QString> value(const QByteArray& text, const QString& group, const QString& key);

// text with key in group set to value: the key's line replaced (later lines of the same key dropped), or a
// new line at the end of the group, or a new group at the end of the text.
QByteArray withValue(const QByteArray& text, const QString& group, const QString& key, const QString& value);

// The escaped forms, as they stand in the file.
QByteArray escapedKey(const QString& key);
QByteArray escapedValue(const QString& value);

} // namespace initext
