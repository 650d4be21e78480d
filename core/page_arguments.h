// Reading the arguments of a page call: every member as text, "Num" as an integer.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace pagearg {

// A string unchanged, a number as its decimal text (2.0 reads "2"), true/false as "true"/"false"; a missing
// member, null, an array or an object as the empty text.
QString text(const QVariant& value);
inline QString text(const QVariantMap& args, const QString& name) { return text(args.value(name)); }

// A number rounded to the nearest integer (clamped to the int range), a text holding a decimal integer as that
// integer, true as 1; anything else 0.
int integer(const QVariant& value);
inline int integer(const QVariantMap& args, const QString& name) { return integer(args.value(name)); }

} // namespace pagearg
