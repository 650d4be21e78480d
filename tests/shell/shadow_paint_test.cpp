// The shadow's pattern from the shipped sprite and its painting steps, held against golden values.
#include "shell/shadow_paint.h"

#include <QImage>
#include <QVector>

#include <gtest/gtest.h>

#include <vector>

using namespace shadow_paint;

// Builds the shadow pattern from the sprite in the resources, paints parts of it into strip
// bitmaps and compares single rows and columns of alphas with fixed numbers. Most painting tests
// take shippedPattern(), make clear bitmaps with makeBitmaps() and call one or two painting steps,
// so that untouched pixels read as zero and show where a step stops. The expected runs are slices
// of the same 14-entry ramp that the first test pins down.
static void initShellResources()
{
    // The macro declares a function of the global namespace, so it cannot be expanded inside the
    // anonymous namespace below.
    Q_INIT_RESOURCE(shell);
}

namespace {
Pattern shippedPattern()
{
    initShellResources();
    const QImage sprite(":/image/sprite");
    EXPECT_FALSE(sprite.isNull());
    return patternFromTile(tileAlphas(sprite));
}

// The end is exclusive, here and in row(): 0 to 12 reads twelve pixels.
std::vector<int> column(const QImage& image, int x, int fromY, int toY)
{
    std::vector<int> alphas;
    for (int y = fromY; y < toY; ++y)
        alphas.push_back(qAlpha(image.pixel(x, y)));
    return alphas;
}

std::vector<int> row(const QImage& image, int y, int fromX, int toX)
{
    std::vector<int> alphas;
    for (int x = fromX; x < toX; ++x)
        alphas.push_back(qAlpha(image.pixel(x, y)));
    return alphas;
}

std::vector<int> reversed(std::vector<int> values)
{
    return std::vector<int>(values.rbegin(), values.rend());
}

const QColor black(0, 0, 0);
// Across the straight run of each strip, from the first row or column of its bitmap.
const std::vector<int> topRun = {1, 1, 9, 11, 14, 19, 24, 34, 45, 55, 67, 79};
// Against the ramp of 14 alphas, topRun is entries 0 to 11, this one is entries 13 down to 2, and
// leftRun is entries 1 to 12. A change of the sprite's ramp therefore changes all three.
const std::vector<int> bottomRun = {111, 96, 79, 67, 55, 45, 34, 24, 19, 14, 11, 9};
const std::vector<int> leftRun = {1, 9, 11, 14, 19, 24, 34, 45, 55, 67, 79, 96};
} // namespace

TEST(ShadowPatternTest, RampAndSizeComeFromTheSpriteTile)
{
    const Pattern p = shippedPattern();
    EXPECT_EQ(p.alphas, QVector<uchar>({1, 1, 9, 11, 14, 19, 24, 34, 45, 55, 67, 79, 96, 111}));
    EXPECT_EQ(p.size, 12);
    EXPECT_EQ(p.fullsize, 24);
    EXPECT_EQ(p.metaSize, 26);
    EXPECT_TRUE(p.isValid());
    // At 50 the end pieces just meet. Across, 50 - 2 * 12 leaves 26 columns for two pieces of 13;
    // down, the upper piece takes 26 rows and the lower one 24.
    EXPECT_EQ(p.minimumWidth(), 50);
    EXPECT_EQ(p.minimumHeight(), 50);
}

TEST(ShadowPatternTest, AlphaIsTheInverseOfBlue)
{
    QImage sprite(4, 1, QImage::Format_RGB32);
    const QRgb pixels[] = {qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(10, 20, 200), qRgb(200, 100, 1)};
    for (int x = 0; x < 4; ++x)
        sprite.setPixel(x, 0, pixels[x]);
    const QImage alphas = tileAlphas(sprite, QRect(0, 0, 4, 1));
    // Each alpha is 255 minus blue, whatever red and green are: blue 200 gives 55 and blue 1 gives
    // 254.
    EXPECT_EQ(row(alphas, 0, 0, 4), std::vector<int>({0, 255, 55, 254}));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(alphas.pixel(x, 0) & 0x00FFFFFFu, 0u) << x;
}

TEST(ShadowPatternTest, AFlatTileMakesNoShadow)
{
    for (const QColor& colour : {QColor(Qt::white), QColor(Qt::black), QColor(128, 128, 128)}) {
        QImage sprite(tileSize, tileSize, QImage::Format_RGB32);
        sprite.fill(colour);
        // The uniform alphas here are 0, 255 and 127, so even a fully opaque tile is refused when
        // it has no ramp.
        EXPECT_FALSE(patternFromTile(tileAlphas(sprite, sprite.rect())).isValid()) << colour.name().toStdString();
    }
}

TEST(ShadowPaintTest, CornersPaintTheNearEndsOnly)
{
    const Pattern p = shippedPattern();
    Bitmaps b = makeBitmaps(p, 200, 200);
    // 3 paints both directions; 1, used further down, paints the top and bottom strips and leaves
    // the left one clear.
    paintCorners(p, 3, b, black);

    // The near corner piece of the top and bottom strips; the run beyond it is left alone.
    for (int x : {0, 6, 12}) {
        EXPECT_EQ(column(b[Top], x, 0, 12), topRun) << x;
        EXPECT_EQ(column(b[Bottom], x, 0, 12), bottomRun) << x;
    }
    EXPECT_EQ(column(b[Top], 13, 0, 12), std::vector<int>(12, 0));
    // The left and right strips fade in from the top corner.
    const std::vector<int> fadeIn = {1, 1, 3, 3, 4, 6, 7, 10, 14, 17, 21, 24, 29,
                                     34, 34, 34, 34, 34, 34, 34, 34, 34, 34, 34, 34, 34};
    // Column 6 has the full alpha 34, reached at row 13 and scaled by the ramp above it: row 11
    // has 34 * 79 / 111, about 24. The right strip is mirrored, so its matching column is 11 - 6 =
    // 5.
    EXPECT_EQ(column(b[Left], 6, 0, 26), fadeIn);
    EXPECT_EQ(column(b[Right], 5, 0, 26), fadeIn);
    EXPECT_EQ(row(b[Left], 20, 0, 12), leftRun);
    EXPECT_EQ(row(b[Right], 20, 0, 12), reversed(leftRun));
    EXPECT_EQ(row(b[Left], 26, 0, 12), std::vector<int>(12, 0));

    // One direction at a time.
    Bitmaps horizontal = makeBitmaps(p, 200, 200);
    paintCorners(p, 1, horizontal, black);
    EXPECT_EQ(column(horizontal[Top], 0, 0, 12), topRun);
    EXPECT_EQ(column(horizontal[Left], 6, 0, 26), std::vector<int>(26, 0));
}

TEST(ShadowPaintTest, FarEndsFollowTheSize)
{
    const Pattern p = shippedPattern();
    // The bitmaps are larger than the painted sizes 100 and 150, which shows that the ends follow
    // the size passed in and not the bitmap.
    Bitmaps b = makeBitmaps(p, 300, 300);
    paintVerticalEdges(p, 100, b[Right], b[Left], black);
    paintHorizontalEdges(p, 150, b[Top], b[Bottom], black);

    // The lower ends fade out towards the bottom corner, read from the last row up.
    const std::vector<int> fadeOut = {1, 1, 2, 2, 3, 4, 6, 7, 8, 10, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14};
    // Column 3 has the full alpha 14. This fade starts at the ramp's third entry, so it is full
    // after 11 rows instead of 13: the tenth row from the end has 14 * 79 / 111, about 10.
    EXPECT_EQ(reversed(column(b[Left], 3, 76, 100)), fadeOut);
    EXPECT_EQ(reversed(column(b[Right], 8, 76, 100)), fadeOut);
    EXPECT_EQ(column(b[Left], 3, 100, 120), std::vector<int>(20, 0));
    // The right ends of the top and bottom strips end at w - 2 * size.
    EXPECT_EQ(column(b[Top], 125, 0, 12), topRun);
    // For a width of 150 the strip ends before column 150 - 24 = 126, and the piece of 13 columns
    // starts at 113; the columns on both sides, 112 and 126, stay clear.
    EXPECT_EQ(column(b[Bottom], 113, 0, 12), bottomRun);
    EXPECT_EQ(column(b[Top], 126, 0, 12), std::vector<int>(12, 0));
    EXPECT_EQ(column(b[Top], 112, 0, 12), std::vector<int>(12, 0));
}

TEST(ShadowPaintTest, SpansRepaintOnlyBetweenTheirEnds)
{
    const Pattern p = shippedPattern();
    Bitmaps b = makeBitmaps(p, 300, 300);
    // The spans start where the near corner pieces stop, at column 13 and row 26, and their ends
    // 40 and 60 are exclusive.
    paintHorizontalSpan(p, 13, 40, b[Top], b[Bottom], black);
    paintVerticalSpan(p, 26, 60, b[Right], b[Left], black);
    for (int x : {13, 25, 39}) {
        EXPECT_EQ(column(b[Top], x, 0, 12), topRun) << x;
        EXPECT_EQ(column(b[Bottom], x, 0, 12), bottomRun) << x;
    }
    for (int y : {26, 40, 59}) {
        EXPECT_EQ(row(b[Left], y, 0, 12), leftRun) << y;
        EXPECT_EQ(row(b[Right], y, 0, 12), reversed(leftRun)) << y;
    }
    const std::vector<int> clear(12, 0);
    EXPECT_EQ(column(b[Top], 12, 0, 12), clear);
    EXPECT_EQ(column(b[Top], 40, 0, 12), clear);
    EXPECT_EQ(row(b[Left], 25, 0, 12), clear);
    EXPECT_EQ(row(b[Left], 60, 0, 12), clear);

    // An empty or reversed span paints nothing.
    Bitmaps untouched = makeBitmaps(p, 100, 100);
    paintHorizontalSpan(p, 40, 40, untouched[Top], untouched[Bottom], black);
    // Row 40, checked below, lies between the two ends, so swapping them instead of painting
    // nothing would be noticed.
    paintVerticalSpan(p, 50, 30, untouched[Right], untouched[Left], black);
    EXPECT_EQ(column(untouched[Top], 40, 0, 12), clear);
    EXPECT_EQ(row(untouched[Left], 40, 0, 12), clear);
}

TEST(ShadowPaintTest, ColourKeepsTheAlphas)
{
    const Pattern p = shippedPattern();
    Bitmaps b = makeBitmaps(p, 100, 100);
    paintHorizontalSpan(p, 13, 40, b[Top], b[Bottom], QColor(255, 0, 0));
    // Row 11 is the strongest of the top strip, with alpha 79; full red is stored as 255 * 79 /
    // 255 = 79.
    const QRgb pixel = b[Top].pixel(20, 11);
    EXPECT_EQ(qAlpha(pixel), 79);
    EXPECT_EQ(qRed(pixel), 79);  // premultiplied
    EXPECT_EQ(qGreen(pixel), 0);
}

TEST(ShadowPaintTest, BitmapsGrowUntilTheyFit)
{
    const struct {
        int length;
        int needed;
        int grown;
    } cases[] = {
        {1280, 1280, 1280},
        {1280, 1281, 2560},
        {1280, 6024, 10240},  // far past twice the length at once
        {500, 100, 500},
        {0, 30, 32},
    };
    // The length doubles until it fits: 1280, 2560, 5120, 10240 for 6024. One that already fits,
    // even exactly, is kept, and zero, which doubling cannot grow, still has to reach 32.
    for (const auto& c : cases)
        EXPECT_EQ(grownLength(c.length, c.needed), c.grown) << c.length << " " << c.needed;
}
