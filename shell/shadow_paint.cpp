// Painting steps of the window shadow; see shadow_paint.h.
#include "shell/shadow_paint.h"

#include <QPainter>

#include <algorithm>

namespace shadow_paint {

namespace {
// Turns a small shadow tile into a pattern of alpha values and paints that pattern in one colour
// onto four strip bitmaps. The alpha image from tileAlphas goes into patternFromTile, and the
// resulting Pattern sizes the bitmaps and drives the strip painters. These write the near ends,
// the far ends for a given width or height, and the straight runs between them, replacing pixels
// instead of blending and dropping whatever falls outside an image. Nothing is kept between calls,
// and the strip painters expect a valid Pattern because they index its colors directly.
void setAlpha(QImage& image, int x, int y, QColor color, int alpha)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    image.setPixel(x, y, qPremultiply(qRgba(color.red(), color.green(), color.blue(), alpha)));
}

QImage transparent(int width, int height)
{
    // A zero length would give a null image, so each side is at least 1. New QImage pixels are
    // uninitialised, hence the fill.
    QImage image(qMax(width, 1), qMax(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}
} // namespace

QImage tileAlphas(const QImage& sprite, const QRect& tile)
{
    QImage alphas(tile.size(), QImage::Format_ARGB32_Premultiplied);
    alphas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are edited through scanLine.
        QPainter painter(&alphas);
        painter.drawImage(QPoint(0, 0), sprite, tile);
    }
    for (int y = 0; y < alphas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(alphas.scanLine(y));
        // The shift pushes out everything but the inverted blue byte: blue 0x30 becomes
        // 0xCF000000, alpha 207 with zero colour, which is valid premultiplied data.
        for (int x = 0; x < alphas.width(); ++x)
            line[x] = (line[x] ^ 0x00FFFFFFu) << 24;
    }
    return alphas;
}

Pattern patternFromTile(const QImage& alphaTile, int shift)
{
    Pattern p;
    p.fullsize = alphaTile.width();
    p.shift = shift;
    p.metaSize = p.fullsize + 2 * shift;
    p.colors.resize(p.metaSize * p.metaSize);
    for (int j = 0; j < p.metaSize; ++j) {
        for (int i = 0; i < p.metaSize; ++i) {
            // The first 2 * shift rows and columns lie before the tile and hold 1; tile pixels are
            // raised to at least 1 too, so no pattern value is 0.
            uchar value = 1;
            if (i >= 2 * shift && j >= 2 * shift) {
                const int x = i - 2 * shift;
                const int y = j - 2 * shift;
                const int alpha = x < alphaTile.width() && y < alphaTile.height() ? qAlpha(alphaTile.pixel(x, y)) : 0;
                value = static_cast<uchar>(std::max(1, alpha));
            }
            p.colors[j * p.metaSize + i] = value;
        }
    }
    int previous = 0;
    for (int i = 0; i < p.metaSize; ++i) {
        const uchar value = p.color(p.metaSize - 1, i);
        // The ramp is the last row up to its first drop, equal neighbours included. With shift 1,
        // a row of 1, 1, 1, 3, 9, 20, 15 keeps six values, giving size 4 and fullsize 5. A row
        // that never drops gives size equal to fullsize, which isValid refuses.
        if (value < previous)
            break;
        p.alphas.append(value);
        previous = value;
    }
    p.size = p.alphas.size() - 2 * shift;
    return p;
}

QImage makeHorizontal(const Pattern& pattern, int maxW)
{
    return transparent(maxW, pattern.size);
}

QImage makeVertical(const Pattern& pattern, int maxH)
{
    return transparent(pattern.size, maxH);
}

Bitmaps makeBitmaps(const Pattern& pattern, int maxW, int maxH)
{
    // The order must match the Strip indices.
    return {makeHorizontal(pattern, maxW), makeVertical(pattern, maxH), makeHorizontal(pattern, maxW),
            makeVertical(pattern, maxH)};
}

void fill(QImage& image, const QRect& rect, QColor color, int alpha)
{
    const QRect area = rect.intersected(image.rect());
    const QRgb value = qPremultiply(qRgba(color.red(), color.green(), color.blue(), alpha));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + area.left(), line + area.right() + 1, value);
    }
}

void paintCorners(const Pattern& p, int directions, Bitmaps& bitmaps, QColor color)
{
    const int size = p.size;
    const int shift = p.shift;
    const int fullsize = p.fullsize;
    const int base = p.alphas.value(0);
    if (directions & 1) {
        QImage& top = bitmaps[Top];
        QImage& bottom = bitmaps[Bottom];
        // Pattern columns left over after the side strips took theirs: fullsize 24, shift 1 and
        // size 10 leave 15, read from pattern column 11 onwards.
        const int columns = fullsize + shift - size;
        fill(top, QRect(0, 0, columns, 2 * shift), color, base);
        for (int j = 2 * shift; j < size + 2 * shift; ++j) {
            for (int k = 0; k < columns; ++k) {
                const int a = p.color(j, k + size + shift);
                if (j < size)
                    setAlpha(top, k, j, color, a);
                // The bottom strip is the pattern upside down and uses all size rows, while the
                // top strip loses the last 2 * shift pattern rows; this offsets the shadow
                // downwards.
                setAlpha(bottom, k, size + 2 * shift - j - 1, color, a);
            }
        }
    }
    if (directions & 2) {
        QImage& right = bitmaps[Right];
        QImage& left = bitmaps[Left];
        fill(right, QRect(0, 0, size, 2 * shift), color, base);
        fill(left, QRect(0, 0, size, 2 * shift), color, base);
        fill(right, QRect(size - shift, 2 * shift, shift, fullsize), color, base);
        fill(left, QRect(0, 2 * shift, shift, fullsize), color, base);
        for (int m = 2 * shift; m < fullsize + 2 * shift; ++m) {
            for (int n = shift; n < size; ++n) {
                // Side strips read pattern columns up to size + shift - 1, exactly where the top
                // and bottom strips continue, so the corner joins without a seam.
                const int a = p.color(m, n + shift);
                setAlpha(right, size - n - 1, m, color, a);
                setAlpha(left, n, m, color, a);
            }
        }
    }
}

void paintVerticalEdges(const Pattern& p, int h, QImage& right, QImage& left, QColor color)
{
    const int size = p.size;
    const int shift = p.shift;
    const int fullsize = p.fullsize;
    fill(right, QRect(size - shift, h - fullsize, shift, fullsize), color, p.alphas.value(0));
    fill(left, QRect(0, h - fullsize, shift, fullsize), color, p.alphas.value(0));
    for (int i = 0; i < fullsize; ++i) {
        for (int j = shift; j < size; ++j) {
            const int a = p.color(i + 2 * shift, j + shift);
            // Pattern row 2 * shift lands on the last row, h - 1, and later rows go upwards,
            // mirroring the near end without its base rows.
            setAlpha(right, size - j - 1, h - i - 1, color, a);
            setAlpha(left, j, h - i - 1, color, a);
        }
    }
}

void paintHorizontalEdges(const Pattern& p, int w, QImage& top, QImage& bottom, QColor color)
{
    const int size = p.size;
    const int shift = p.shift;
    const int fullsize = p.fullsize;
    const int columns = fullsize + shift - size;
    fill(top, QRect(w - shift - size - fullsize, 0, columns, 2 * shift), color, p.alphas.value(0));
    for (int i = 2 * shift; i < size + 2 * shift; ++i) {
        for (int j = 0; j < columns; ++j) {
            const int a = p.color(i, j + size + shift);
            // The horizontal strips are w - 2 * size long, as the side strips cover both ends.
            // With w 200, size 10, shift 1 and fullsize 24, x runs from 179 down to 165, where the
            // fill above starts too.
            const int x = w - 2 * size - j - 1;
            if (i < size)
                setAlpha(top, x, i, color, a);
            setAlpha(bottom, x, size + 2 * shift - i - 1, color, a);
        }
    }
}

void paintHorizontalSpan(const Pattern& p, int from, int to, QImage& top, QImage& bottom, QColor color)
{
    if (from >= to)
        return;
    const int size = p.size;
    const int shift = p.shift;
    fill(top, QRect(from, 0, to - from, 2 * shift), color, p.alphas.value(0));
    for (int l = 2 * shift; l < size + 2 * shift; ++l) {
        // Along the straight run each row has a single alpha, taken from the ramp, so whole rows
        // are filled at once.
        const int a = p.alphas.value(l);
        if (l < size)
            fill(top, QRect(from, l, to - from, 1), color, a);
        fill(bottom, QRect(from, size + 2 * shift - l - 1, to - from, 1), color, a);
    }
}

void paintVerticalSpan(const Pattern& p, int from, int to, QImage& right, QImage& left, QColor color)
{
    if (from >= to)
        return;
    const int size = p.size;
    const int shift = p.shift;
    fill(right, QRect(size - shift, from, shift, to - from), color, p.alphas.value(0));
    fill(left, QRect(0, from, shift, to - from), color, p.alphas.value(0));
    // Ramp entry n goes to column n - shift on the left and its mirror on the right; the outermost
    // shift columns already hold the base alpha.
    for (int n = 2 * shift; n < size + shift; ++n) {
        const int a = p.alphas.value(n);
        fill(right, QRect(size + shift - n - 1, from, 1, to - from), color, a);
        fill(left, QRect(n - shift, from, 1, to - from), color, a);
    }
}

int grownLength(int length, int needed)
{
    // Starting from at least 1 lets the doubling make progress. A length of 300 with 1000 needed
    // gives 1200; a sufficient length is returned unchanged.
    int grown = std::max(length, 1);
    while (grown < needed)
        grown *= 2;
    return grown;
}

} // namespace shadow_paint
