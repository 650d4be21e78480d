// The window shadow's pattern and every painting step of its four strip bitmaps, as pure functions on QImage.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QVector>

#include <array>

namespace shadow_paint {

// Where the shadow tile sits in the sprite sheet, and the shadow's shift.
inline constexpr int tileX = 261;
inline constexpr int tileY = 57;
inline constexpr int tileSize = 24;
inline constexpr int defaultShift = 1;

// Change flags of a shadow update.
enum Change { Moved = 1, Resized = 2, Shown = 4, Hidden = 8, Activate = 16 };

// The shadow's shape taken from the tile: the corner pattern and the alpha ramp along the shadow's depth.
struct Pattern {
    int fullsize = 0;  // the tile's width
    int shift = defaultShift;
    int metaSize = 0;  // fullsize + 2 * shift
    int size = 0;      // the shadow's thickness in pixels
    QVector<uchar> alphas;
    QVector<uchar> colors;  // metaSize x metaSize alphas, row by row

    bool isValid() const { return size > 0 && fullsize > size; }
    uchar color(int row, int column) const { return colors.at(row * metaSize + column); }
    // The smallest shadow rectangle: the far corner pieces must fit.
    int minimumWidth() const { return 2 * (fullsize + shift); }
    int minimumHeight() const { return 2 * shift + 2 * fullsize; }
};

// The tile's alpha image: every pixel's alpha is 255 minus its blue value, its colour channels 0.
QImage tileAlphas(const QImage& sprite, const QRect& tile = QRect(tileX, tileY, tileSize, tileSize));
// The pattern of a tile's alpha image; invalid when the ramp is too short for a shadow.
Pattern patternFromTile(const QImage& alphaTile, int shift = defaultShift);

// Strip bitmaps by index: 0 top, 1 right, 2 bottom, 3 left.
enum Strip { Top = 0, Right = 1, Bottom = 2, Left = 3 };
using Bitmaps = std::array<QImage, 4>;

// New transparent bitmaps: top and bottom maxW x size, right and left size x maxH.
Bitmaps makeBitmaps(const Pattern& pattern, int maxW, int maxH);
QImage makeHorizontal(const Pattern& pattern, int maxW);
QImage makeVertical(const Pattern& pattern, int maxH);

// Source-copy fill of a rectangle (clipped to the image) with the colour at the given alpha.
void fill(QImage& image, const QRect& rect, QColor color, int alpha);

// The fixed near ends of the four bitmaps; directions: 1 horizontal (top, bottom), 2 vertical, 3 both.
void paintCorners(const Pattern& pattern, int directions, Bitmaps& bitmaps, QColor color);
// The far (lower) ends of the right and left bitmaps for a shadow of height h.
void paintVerticalEdges(const Pattern& pattern, int h, QImage& right, QImage& left, QColor color);
// The far (right) ends of the top and bottom bitmaps for a shadow of width w.
void paintHorizontalEdges(const Pattern& pattern, int w, QImage& top, QImage& bottom, QColor color);
// The straight run of the top and bottom bitmaps between columns from (included) and to (excluded).
void paintHorizontalSpan(const Pattern& pattern, int from, int to, QImage& top, QImage& bottom, QColor color);
// The straight run of the right and left bitmaps between rows from (included) and to (excluded).
void paintVerticalSpan(const Pattern& pattern, int from, int to, QImage& right, QImage& left, QColor color);

// A bitmap length doubled until it holds needed.
int grownLength(int length, int needed);

} // namespace shadow_paint
