// Reading the arguments of a page call.
#include "core/page_arguments.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace pagearg {
namespace {
// Turns loosely typed page arguments into text or an int, choosing by the variant's stored type
// rather than by Qt's general conversions. text() and integer() both use isNumber() to admit
// numeric types, and integer() sends its numbers through clampToInt(); types they do not handle
// give an empty text or 0.
bool isNumber(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

int clampToInt(double value)
{
    // NaN fails both comparisons below, so it has to be caught before the rounding.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // Only values inside the int range get here, so the cast cannot overflow. Halves round away
    // from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(value));
}
} // namespace

QString text(const QVariant& value)
{
    const auto type = static_cast<QMetaType::Type>(value.userType());
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double number = value.toDouble();
        // The bound keeps the cast to qint64 exact and in range, and whole numbers print without
        // an exponent.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    if (isNumber(value))
        return value.toString();
    return {};
}

int integer(const QVariant& value)
{
    const auto type = static_cast<QMetaType::Type>(value.userType());
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value))
        return clampToInt(value.toDouble());
    if (type == QMetaType::QString) {
        bool ok = false;
        const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
        // Text must be a whole integer apart from outer space: " 42 " gives 42, while "2.5" and
        // "12px" give 0.
        return ok ? clampToInt(static_cast<double>(number)) : 0;
    }
    return 0;
}

} // namespace pagearg
