// Page input at its extremes: XML nested deeper than printing can take or printing to too much text, and
// window sizes and offsets far beyond any screen.
#include "cefclient/browser_rules.h"
#include "cefclient/window_query_handler.h"
#include "core/screen_geometry.h"
#include "tests/window/window_fixture.h"
#include "window/xml_query.h"

#include <QGuiApplication>
#include <QScreen>

#include <climits>

namespace {

// nested(2) gives <a><a>x</a></a>; the inner text stands once, in the innermost element.
QString nested(int depth, const QString& inner = QStringLiteral("x"))
{
    return QStringLiteral("<a>").repeated(depth) + inner + QStringLiteral("</a>").repeated(depth);
}

// The virtual size spans all screens that form one desktop with the primary one, so a window may
// be larger than the primary screen alone.
QSize screenSize()
{
    return QGuiApplication::primaryScreen()->virtualSize();
}

// Both ends count as fitting: a side of zero and a side equal to the screen's. Negative sides do
// not.
bool fitsTheScreen(const QSize& size)
{
    return size.width() >= 0 && size.height() >= 0 && size.width() <= screenSize().width()
           && size.height() <= screenSize().height();
}

bool withinCoordinates(const QPoint& p)
{
    return std::abs(p.x()) <= screengeometry::kMaxCoordinate && std::abs(p.y()) <= screengeometry::kMaxCoordinate;
}

} // namespace

class PageLimits : public WindowFixture {};

TEST_F(PageLimits, DeepDocumentsAreRefusedQuicklyByBothFunctions)
{
    makeWindow();
    // The first rejected depth is one above the limit and the last accepted one is one below it.
    // The largest depths could exhaust the stack of code that calls itself once per level.
    const struct {
        int depth;
        bool accepted;
    } cases[] = {{1, true}, {int(XmlQuery::kMaxDepth) - 1, true}, {int(XmlQuery::kMaxDepth) + 1, false},
                 {20000, false}, {60000, false}};
    for (const auto& c : cases) {
        const QString document = nested(c.depth);
        const Reply modified = call("ModifyFileFromStr", {{"FilePath", "deep.xml"}, {"ContentStr", document}});
        // The document is put on disk directly because the page call refuses the deep ones.
        // Reading therefore has to apply the limit on its own.
        ASSERT_TRUE(writeAppFile("deep-on-disk.xml", document.toUtf8()));
        const Reply read = call("ReadFileToStr", {{"FilePath", "deep-on-disk.xml"}, {"Xpath", "/a"}});
        if (c.accepted) {
            EXPECT_EQ(modified, Reply::success("ModifyFileFromStr success")) << c.depth;
            // The tab count stands in for the long text. At depth 3 the five lines carry 0, 1, 2,
            // 1 and 0 tabs, which is 4, or (3 - 1) squared.
            EXPECT_EQ(read.kind, Reply::Success) << c.depth;
            // A tab per level on the opening and the closing line; the innermost element is one line.
            EXPECT_EQ(read.text.count('\t'), (c.depth - 1) * (c.depth - 1)) << c.depth;
        } else {
            EXPECT_EQ(modified, Reply::failure("ModifyFileFromStr failed")) << c.depth;
            EXPECT_EQ(read, Reply::failure("queryProfile load xml file failed!")) << c.depth;
        }
        // Each round reuses the name deep-on-disk.xml, so with the old cache every later read
        // would answer with the first document.
        window.reset(); // a fresh file cache for the next document
        makeWindow();
    }
}

TEST(XmlQueryLimits, PrintingBeyondTheOutputBoundIsRefused)
{
    // 250 levels hold 300 000 leaves: 1.2 MB of text that prints to about 76 MB with its indentation.
    const QString wide = nested(250, QStringLiteral("<b/>").repeated(300000));
    // Each leaf prints as 250 tabs, five characters and a line break, 256 in all, and 300 000 of
    // them give 76.8 million characters.
    EXPECT_EQ(XmlQuery::storedForm(wide), std::nullopt);
    // This selects all 250 nested elements, and each one prints the leaves below it again, so the
    // output would be larger still.
    EXPECT_EQ(XmlQuery::select(wide, "//a"), std::nullopt);
    // Smaller parts of the same document still print: each selected node starts without indentation.
    EXPECT_EQ(XmlQuery::select(wide, "(//b)[1]"), QString("<b />\n"));
    const auto innermost = XmlQuery::select(wide, "(//b)[1]/..");
    ASSERT_TRUE(innermost.has_value());
    EXPECT_EQ(innermost->size(), 3 + 1 + 300000 * 7 + 4 + 1);
}

TEST_F(PageLimits, PageSizesAreClampedToTheScreen)
{
    makeWindow();
    window->show();
    // The sides are text because page parameters arrive that way. The rows cover an ordinary size,
    // both ends of the int range and a negative side next to a usable one.
    const char* sides[][2] = {{"800", "600"},           {"99999", "99999"},     {"2147483647", "1"},
                              {"-2147483648", "-2147483648"}, {"16777216", "16777216"}, {"-5", "300"}};
    for (const auto& side : sides) {
        const std::string where = std::string(side[0]) + "x" + side[1];
        call("LoginMain", {{"Url", "http://pages.example/local/main.html"}, {"width", side[0]}, {"height", side[1]}});
        EXPECT_TRUE(fitsTheScreen(window->minimumSize())) << where;
        EXPECT_TRUE(fitsTheScreen(window->mainView()->size())) << where;
        // The expected position is worked out from the size after clamping, so it holds for
        // oversized requests too.
        EXPECT_EQ(window->pos(), screengeometry::centred(QGuiApplication::primaryScreen()->geometry().size(),
                                                         window->minimumSize()))
            << where;

        // The sides are part of the address, so the lookup below cannot return a popup from an
        // earlier round.
        const QString url = QStringLiteral("http://pages.example/local/pop-%1-%2.html").arg(side[0], side[1]);
        call("OpenView", {{"Url", url}, {"width", side[0]}, {"height", side[1]}});
        PopWidget* popup = window->popups().value(url);
        ASSERT_NE(popup, nullptr) << where;
        EXPECT_TRUE(fitsTheScreen(popup->size())) << where;
    }
}

TEST(MoveWindowLimits, ExtremeOffsetsAndSizesStayOnTheScreen)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    const int cases[][4] = {{10, -5, 800, 600},
                            {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                            {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
                            {INT_MAX, INT_MIN, 16777216, 16777216}};
    for (const auto& c : cases) {
        // The start is read again in each round, because every move begins where the previous one
        // ended.
        const QPoint start = window.frameGeometry().topLeft();
        window_test::setWindowPosition(&window, c[0], c[1], c[2], c[3]);
        const std::string where = std::to_string(c[0]) + "," + std::to_string(c[1]);
        EXPECT_TRUE(withinCoordinates(window.frameGeometry().topLeft())) << where;
        EXPECT_TRUE(fitsTheScreen(window.size())) << where;
        EXPECT_EQ(window.frameGeometry().topLeft(), screengeometry::offset(start, c[0], c[1])) << where;
    }
    // The parser hands the extreme values on unchanged, so limiting them is left to the code that
    // moves the window.
    EXPECT_EQ(browser_rules::parseMoveWindow("MoveWindow:-2147483648,2147483647,0,0"),
              (std::array<int, 4>{INT_MIN, INT_MAX, 0, 0}));
}
