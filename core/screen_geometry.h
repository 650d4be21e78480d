// Window sizes and positions asked for by pages, made safe for the window system: sizes no larger than the
// screen that shows them, positions computed in 64 bits and kept within the coordinates a window can take.
#pragma once

#include <QPoint>
#include <QSize>

namespace screengeometry {

// The largest window side and coordinate the X window system can represent.
constexpr int kMaxCoordinate = 32767;

// requested with each side clamped to 0 .. the screen's side (to kMaxCoordinate when the screen is unknown).
QSize clampedSize(const QSize& requested, const QSize& screen);

// The top-left that centres size on a screen of screenSize: half the difference of each side.
QPoint centred(const QSize& screenSize, const QSize& size);

// from moved by (dx, dy), each coordinate kept within -kMaxCoordinate .. kMaxCoordinate.
QPoint offset(const QPoint& from, qint64 dx, qint64 dy);

} // namespace screengeometry
