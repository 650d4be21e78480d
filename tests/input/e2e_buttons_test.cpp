// The real client with the shipped pages under Xvfb: a button map saved by the buttons page is sent again by
// the main page at start ("RefreshVirtualDrive"), and a right click injected through XTest then types the
// mapped key into the focused window instead of reaching it as a click.
#include "tests/input/x11_probe.h"
#include "tests/support/client_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Right button -> key A, played once per press; the other buttons as the page writes them unmapped.
const char kSavedMap[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n"
    "  <key name=\"左键\" scancode=\"1\" flag=\"10\" type=\"\" playtype=\"1\" playcount=\"1\" playdelay=\"0\" playauxiliary=\"1\" fn=\"none\"/>\n"
    "  <key name=\"右键\" scancode=\"4\" flag=\"10\" type=\"Keyboard\" playtype=\"1\" playcount=\"1\" playdelay=\"0\" playauxiliary=\"1\" fn=\"key\"><item value=\"A\"/></key>\n"
    "  <key name=\"中键\" scancode=\"16\" flag=\"10\" type=\"\" playtype=\"1\" playcount=\"1\" playdelay=\"0\" playauxiliary=\"1\" fn=\"none\"/>\n"
    "</map>\n";

bool contains(const std::vector<std::string>& seen, const std::string& event)
{
    return std::find(seen.begin(), seen.end(), event) != seen.end();
}

using ButtonsEndToEnd = clienttest::ClientTest;

TEST_F(ButtonsEndToEnd, SavedMapIsSentAtStartAndAMappedClickTypesTheKey)
{
    ASSERT_TRUE(useShippedPages());
    QFile map(app("buttons.xml"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write(kSavedMap);
    map.close();

    ASSERT_TRUE(start());

    ProbeWindow probe;
    ASSERT_TRUE(probe.isOpen());
    UserMouse user;
    // Until the main page has sent the map, a right click reaches the window as a click.
    QElapsedTimer timer;
    timer.start();
    bool mapped = false;
    while (!mapped && timer.elapsed() < 90000 && client.state() == QProcess::Running) {
        probe.takeFocus();
        user.click(3);
        mapped = contains(probe.collect(700), "a+");
    }
    ASSERT_TRUE(mapped) << "the saved map never took effect";

    probe.takeFocus();
    user.click(3);
    user.click(2);
    const std::vector<std::string> seen = probe.collect(800);
    EXPECT_TRUE(contains(seen, "a+") && contains(seen, "a-"));
    EXPECT_FALSE(contains(seen, "button 3+")) << "the mapped button never reaches the window";
    EXPECT_TRUE(contains(seen, "button 2+") && contains(seen, "button 2-")) << "the unmapped middle button passes";

    client.terminate();
    if (!client.waitForFinished(15000)) {
        client.kill();
        client.waitForFinished(5000);
    }
}

} // namespace
