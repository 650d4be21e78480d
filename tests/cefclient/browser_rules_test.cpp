// The browser client's decision rules and its context menu, without a browser.
#include "cefclient/browser_rules.h"
#include "cefclient/context_menu.h"

#include <gtest/gtest.h>

namespace {

using browser_rules::parseMoveWindow;

// The address part of the request is found by position, not by matching: "MoveWindow" has ten
// letters, so the eleventh character is whatever separator the page used, and numbers are read
// from the twelfth on. That is why the row with "|" parses like the rows with ":".
TEST(MoveWindowRequest, ReadsExactlyFourIntegersAfterTheFirstElevenCharacters)
{
    struct Case {
        const char* request;
        std::optional<std::array<int, 4>> expected;
    };
    // Two rows show how the comma rule works. In "1,,2,3,4" one comma is skipped after 1, the next
    // number then starts at a comma, and reading ends with one value, so there is no result. In
    // "1,2 ,3,4" the character after 2 is a space, so no comma is skipped, and the next read
    // passes the space and stops at the comma with two values.
    const Case cases[] = {
        {"MoveWindow:10,-5,800,600", std::array<int, 4>{10, -5, 800, 600}},
        {"MoveWindow: 1, 2,3,4", std::array<int, 4>{1, 2, 3, 4}},    // space before a number is skipped
        {"MoveWindow:1,2 ,3,4", std::nullopt},                       // ...but not before a comma
        {"MoveWindow|0,0,900,700", std::array<int, 4>{0, 0, 900, 700}}, // any one separator character
        {"MoveWindow:1,2,3,4xyz", std::array<int, 4>{1, 2, 3, 4}},     // reading stops at the first non-number
        {"MoveWindow:+7,0,1,1", std::array<int, 4>{7, 0, 1, 1}},
        {"MoveWindow:10,-5,800", std::nullopt},                        // three
        {"MoveWindow:1,2,3,4,5", std::nullopt},                        // five
        {"MoveWindow", std::nullopt},                                  // nothing after the first 11 characters
        {"MoveWindow:", std::nullopt},
        {"MoveWindow:1,,2,3,4", std::nullopt},                         // only one comma is skipped
        {"MoveWindow:1 2 3 4", std::array<int, 4>{1, 2, 3, 4}},       // commas are optional
        {"MoveWindow:99999999999,1,2,3", std::nullopt},                // too large to read
        {"MoveWindow:a,1,2,3", std::nullopt},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the streamed request
    // tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(parseMoveWindow(c.request), c.expected) << c.request;
}

TEST(BrowserRules, QuotaDragKeysAndCrashReload)
{
    // The limit itself is still granted: 20971520 (20 * 1024 * 1024) passes and one more is
    // refused.
    EXPECT_TRUE(browser_rules::quotaGranted(20971520));
    EXPECT_FALSE(browser_rules::quotaGranted(20971521));
    EXPECT_TRUE(browser_rules::quotaGranted(0));

    EXPECT_FALSE(browser_rules::dragAllowed(true));
    EXPECT_TRUE(browser_rules::dragAllowed(false));

    // Both the key code and the flag must fit. 121 is swallowed with the flag set and let through
    // without it, while its neighbour 120 passes even with the flag, so the codes are matched
    // singly and not as a range.
    EXPECT_TRUE(browser_rules::swallowKey(121, true));
    EXPECT_TRUE(browser_rules::swallowKey(18, true));
    EXPECT_FALSE(browser_rules::swallowKey(121, false));
    EXPECT_FALSE(browser_rules::swallowKey(120, true));

    struct Crash {
        const char* frame;
        const char* start;
        bool reload;
    };
    const Crash crashes[] = {
        {"http://host/local/page.html", "http://host/local/page.html", false},
        {"HTTP://HOST/local/page.html?x", "http://host/local/page.html", false}, // compared in lower case
        {"http://host/local/page.html", "HTTP://HOST/local/page.html", true},    // the start address as stored
        {"http://host/other.html", "http://host/local/page.html", true},
        {"", "http://host/local/page.html", false},
        {"http://host/other.html", "chrome://crash", false},
    };
    // Both addresses go into the message because the same frame address appears in more than one
    // row with different results.
    for (const Crash& c : crashes)
        EXPECT_EQ(browser_rules::reloadAfterCrash(c.frame, c.start), c.reload) << c.frame << " / " << c.start;
}

TEST(BrowserRules, OnlyWebAndMailAddressesOpenInTheSystemBrowser)
{
    EXPECT_TRUE(browser_rules::openableExternally(QUrl("http://example.invalid/a")));
    // QUrl lowers the scheme when it parses, so the capitals here are gone before the rule sees
    // the address.
    EXPECT_TRUE(browser_rules::openableExternally(QUrl("HTTPS://example.invalid/a")));
    EXPECT_TRUE(browser_rules::openableExternally(QUrl("mailto:someone@example.invalid")));
    // Schemes off the list are refused, whether they name a local file, a custom scheme or a
    // script.
    EXPECT_FALSE(browser_rules::openableExternally(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(browser_rules::openableExternally(QUrl("quenmar://local/x.html")));
    EXPECT_FALSE(browser_rules::openableExternally(QUrl("javascript:alert(1)")));
}

TEST(BrowserRules, CommandLineSwitches)
{
    // The list has the shape of a real command line: the program comes first, then switches with
    // one or two dashes, with and without a value, and a word that is no switch.
    const QStringList args{"client", "-autostart", "--url=http://a.invalid/x?y=1", "--mouse-cursor-change-disabled",
                           "positional"};
    // The value begins after the first "=", so the second one, inside "?y=1", stays part of the
    // address.
    EXPECT_EQ(browser_rules::commandLineSwitch(args, "url"), QString("http://a.invalid/x?y=1"));
    // A switch that is present without a value gives an empty string, while an absent one gives
    // nullopt. Callers can therefore use has_value() to ask whether a switch was given at all.
    EXPECT_EQ(browser_rules::commandLineSwitch(args, "mouse-cursor-change-disabled"), QString());
    EXPECT_EQ(browser_rules::commandLineSwitch(args, "autostart"), QString());
    EXPECT_EQ(browser_rules::commandLineSwitch(args, "positional"), std::nullopt);
    // Names are compared whole: "ur" is a prefix of "url" and still finds nothing.
    EXPECT_EQ(browser_rules::commandLineSwitch(args, "ur"), std::nullopt);
    // A bare "--" ends the switches, so the "--url=x" behind it isn't looked at.
    EXPECT_EQ(browser_rules::commandLineSwitch({"client", "--", "--url=x"}, "url"), std::nullopt);
    EXPECT_EQ(browser_rules::commandLineSwitch({"--url=argument-zero-is-the-program"}, "url"), std::nullopt);
}

TEST(BrowserRules, DownloadsStayInTheirFolder)
{
    // Only the last component of the suggested name is kept, with both "/" and "\" as separators:
    // "../../etc/fw.bin" shrinks to "fw.bin" before it is joined to the folder. When nothing
    // usable is left, as with ".." or an empty name, the file is called "download".
    const QString folder = "/app/update";
    EXPECT_EQ(browser_rules::downloadTarget(folder, "fw.bin"), "/app/update/fw.bin");
    EXPECT_EQ(browser_rules::downloadTarget(folder, "../../etc/fw.bin"), "/app/update/fw.bin");
    EXPECT_EQ(browser_rules::downloadTarget(folder, "..\\..\\fw.bin"), "/app/update/fw.bin");
    EXPECT_EQ(browser_rules::downloadTarget(folder, ".."), "/app/update/download");
    EXPECT_EQ(browser_rules::downloadTarget(folder, ""), "/app/update/download");
}

// --- Context menu -----------------------------------------------------------------------------------------

QStringList describe(const QList<context_menu::MenuItem>& items)
{
    // Flattens a menu to one string per entry so that a whole menu can be compared with a
    // QStringList. Submenus are described by recursion and put in brackets after their own label.
    QStringList out;
    for (const auto& item : items) {
        switch (item.kind) {
        case context_menu::MenuItem::Separator:
            out << "-";
            break;
        case context_menu::MenuItem::Submenu:
            // The two-argument arg() fills %2 and %3 in a single pass, so a label that contained
            // "%3" would not be expanded with the children.
            out << QString("%1 %2 [%3]").arg(item.id).arg(item.label, describe(item.children).join(", "));
            break;
        default:
            // Plain, check and radio entries share this form; a checked one gets a trailing " *",
            // as in "26504 Check Item *".
            out << QString("%1 %2%3").arg(item.id).arg(item.label, item.checked ? " *" : "");
        }
    }
    return out;
}

TEST(ContextMenu, OnlyTheExactDebugSwitchOffersTheDeveloperItems)
{
    // A fresh state starts with the check item on and the first radio item chosen, which is what
    // the expected submenu text below shows.
    context_menu::TestMenuState state;
    bool clear = false;
    // The switch is compared exactly, so other capitals or a trailing space count as off. With
    // entries already in the menu (5 here), off means an empty result plus the request to clear
    // them.
    for (const char* debug : {"false", "TRUE", "True", "", "true "}) {
        EXPECT_TRUE(context_menu::buildMenu(5, debug, context_menu::kTypePage, state, &clear).isEmpty()) << debug;
        EXPECT_TRUE(clear) << debug;
    }
    EXPECT_TRUE(context_menu::buildMenu(0, "false", context_menu::kTypePage, state, &clear).isEmpty());
    EXPECT_FALSE(clear); // nothing to clear

    const QString sub = "26503 Context Menu Test [26504 Check Item *, 26505 Radio Item 1 *, 26506 Radio Item 2, "
                        "26507 Radio Item 3]";
    // The first argument is the number of entries the menu already has. With 3 the new items open
    // with a separator to set them apart; with 0, as in the next check, they start directly with
    // "26500 Show DevTools".
    EXPECT_EQ(describe(context_menu::buildMenu(3, "true", context_menu::kTypePage, state, &clear)),
              (QStringList{"-", "26500 Show DevTools", "26501 Close DevTools", "-", "26502 Inspect Element", "-", sub}));
    EXPECT_FALSE(clear);
    EXPECT_EQ(describe(context_menu::buildMenu(0, "true", context_menu::kTypeFrame, state, &clear)).first(),
              "26500 Show DevTools");
    // Neither page nor frame: the engine's menu stays as it is.
    EXPECT_TRUE(context_menu::buildMenu(3, "true", 0, state, &clear).isEmpty());
    // An empty result has two meanings and the flag tells them apart: true asks for the menu to be
    // cleared, false leaves it alone.
    EXPECT_FALSE(clear);
}

TEST(ContextMenu, TestItemsKeepTheirStateBetweenMenus)
{
    context_menu::TestMenuState state;
    // Commands are applied before the menu is built, so the marks checked at the end can only come
    // from the state. The radio command moves the choice, and the check command flips the item,
    // which starts out on.
    EXPECT_TRUE(context_menu::applyTestCommand(context_menu::kRadioItem3, &state));
    EXPECT_TRUE(context_menu::applyTestCommand(context_menu::kCheckItem, &state));
    // The return value says whether the command was one of the test items; other ids give false,
    // which leaves them to the caller.
    EXPECT_FALSE(context_menu::applyTestCommand(context_menu::kShowDevTools, &state));
    EXPECT_FALSE(context_menu::applyTestCommand(12345, &state));
    bool clear = false;
    const QStringList menu = describe(context_menu::buildMenu(0, "true", context_menu::kTypePage, state, &clear));
    EXPECT_EQ(menu.last(), "26503 Context Menu Test [26504 Check Item, 26505 Radio Item 1, 26506 Radio Item 2, "
                           "26507 Radio Item 3 *]");
}

} // namespace
