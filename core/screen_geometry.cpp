// Window geometry from pages; see screen_geometry.h.
#include "core/screen_geometry.h"

#include <algorithm>

namespace screengeometry {
namespace {

int clampSide(int requested, int screen)
{
    const int bound = screen > 0 ? std::min(screen, kMaxCoordinate) : kMaxCoordinate;
    return std::clamp(requested, 0, bound);
}

int clampCoordinate(qint64 value)
{
    return int(std::clamp<qint64>(value, -kMaxCoordinate, kMaxCoordinate));
}

} // namespace

QSize clampedSize(const QSize& requested, const QSize& screen)
{
    return QSize(clampSide(requested.width(), screen.width()), clampSide(requested.height(), screen.height()));
}

QPoint centred(const QSize& screenSize, const QSize& size)
{
    return QPoint(clampCoordinate((qint64(screenSize.width()) - size.width()) / 2),
                  clampCoordinate((qint64(screenSize.height()) - size.height()) / 2));
}

QPoint offset(const QPoint& from, qint64 dx, qint64 dy)
{
    // Each term is within 32 bits and dx, dy come from 32-bit values, so the sums cannot overflow 64 bits.
    return QPoint(clampCoordinate(qint64(from.x()) + dx), clampCoordinate(qint64(from.y()) + dy));
}

} // namespace screengeometry
