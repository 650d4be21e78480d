// The shipped pages as a user meets them, in the real client under Xvfb with its emulated devices: the test
// drives the pages through the DevTools protocol (fields, clicks, what they show) and takes the emulator's
// state and journal, the page files and conf.ini as the witness of what was written. Every page visited
// leaves a screenshot in the build folder (e2e-screenshots/).
#include "tests/support/client_process.h"
#include "tests/support/devtools_client.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using clienttest::DevToolsClient;

constexpr int kStartMs = 90000;
constexpr int kStepMs = 30000;

QString quoted(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString byId(const QString& id)
{
    return QStringLiteral("document.getElementById(%1)").arg(quoted(id));
}

QString one(const QString& selector)
{
    return QStringLiteral("document.querySelector(%1)").arg(quoted(selector));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ShippedPages : public clienttest::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(useShippedPages());
        port = clienttest::freeLoopbackPort();
    }

    // Starts the client and waits until its main page has listed `devices` devices.
    ::testing::AssertionResult startClient(int devices, const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment env = clienttest::remoteDebuggingEnvironment(port);
        env.insert(extra);
        const ::testing::AssertionResult started = start({}, env);
        if (!started)
            return started;
        const ::testing::AssertionResult attached = attach(main, QStringLiteral("/main.html"), kStartMs);
        if (!attached)
            return attached;
        return until(main, QStringLiteral("%1.textContent === '%2'").arg(byId("deviceCount")).arg(devices));
    }

    // Attaches page to the pop-up or page whose address holds urlPart, once its document is complete.
    ::testing::AssertionResult attach(DevToolsClient& page, const QString& urlPart, int timeoutMs = kStepMs)
    {
        if (!page.attach(port, urlPart, timeoutMs))
            return ::testing::AssertionFailure() << "no page " << urlPart.toStdString() << " among "
                                                 << DevToolsClient::pageUrls(port).join(' ').toStdString();
        return until(page, QStringLiteral("document.readyState === 'complete' && document.body !== null && "
                                          "location.href.includes(%1)").arg(quoted(urlPart)));
    }

    QJsonValue js(DevToolsClient& page, const QString& expression)
    {
        QString error;
        const QJsonValue value = page.evaluate(expression, 10000, &error);
        EXPECT_TRUE(error.isEmpty()) << expression.toStdString() << ": " << error.toStdString();
        return value;
    }
    QString text(DevToolsClient& page, const QString& expression) { return js(page, expression).toString(); }

    ::testing::AssertionResult until(DevToolsClient& page, const QString& condition, int timeoutMs = kStepMs)
    {
        QString error;
        if (page.waitUntil(condition, timeoutMs, &error))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never true: " << condition.toStdString()
                                             << (error.isEmpty() ? "" : ": ") << error.toStdString();
    }

    ::testing::AssertionResult click(DevToolsClient& page, const QString& selector)
    {
        if (js(page, QStringLiteral("(() => { const e = %1; if (!e) return false; e.click(); return true; })()")
                         .arg(one(selector)))
                .toBool())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "nothing to click: " << selector.toStdString();
    }

    // Gives a field a value as typing or choosing would: its input and change events follow.
    ::testing::AssertionResult setField(DevToolsClient& page, const QString& selector, const QString& value)
    {
        if (js(page, QStringLiteral("(() => { const e = %1; if (!e) return false; e.value = %2;"
                                    " e.dispatchEvent(new Event('input', {bubbles: true}));"
                                    " e.dispatchEvent(new Event('change', {bubbles: true})); return true; })()")
                         .arg(one(selector), quoted(value)))
                .toBool())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no field " << selector.toStdString();
    }

    // Chooses a device in the main page's list and waits until its forms can be used.
    ::testing::AssertionResult chooseDevice(const QString& version)
    {
        const ::testing::AssertionResult clicked =
            click(main, QStringLiteral("#deviceList .device[data-version=\"%1\"]").arg(version));
        return clicked ? waitReady(version) : clicked;
    }

    ::testing::AssertionResult waitReady(const QString& version)
    {
        return until(main, QStringLiteral("%1 !== null && !%2.disabled")
                               .arg(one(QStringLiteral("#deviceList .device.selected[data-version=\"%1\"]").arg(version)),
                                    byId("btnReset")));
    }

    QString title() { return text(main, byId("deviceTitle") + ".textContent"); }

    // The lighting form's effect, brightness, speed and colour, as one text "1 4 2 #ffffff".
    QString lightingForm()
    {
        return text(main, QStringLiteral("['lightMode', 'lightBrightness', 'lightSpeed', 'lightColor']"
                                         ".map(id => document.getElementById(id).value).join(' ')"));
    }
    ::testing::AssertionResult setLightingForm(const QString& values)
    {
        const QStringList ids = {"#lightMode", "#lightBrightness", "#lightSpeed", "#lightColor"};
        const QStringList parts = values.split(QLatin1Char(' '));
        for (int i = 0; i < ids.size(); ++i) {
            const ::testing::AssertionResult set = setField(main, ids[i], parts.value(i));
            if (!set)
                return set;
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until the client has answered every call the page made so far: it answers them in order.
    ::testing::AssertionResult settle(DevToolsClient& page)
    {
        QString error;
        const QJsonValue answered = page.evaluate(
            "new Promise(done => cefQuery({request: JSON.stringify({FuncName: 'ReadConf', KeyName: 'Language'}),"
            " onSuccess: () => done(true), onFailure: () => done(true)}))",
            kStepMs, &error);
        if (answered.toBool())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the client did not answer: " << error.toStdString();
    }

    QString notice(DevToolsClient& page) { return text(page, byId("notice") + ".textContent"); }

    // Clicks a button whose answer is a message in the page's notice, and answers the message.
    QString answerTo(DevToolsClient& page, const QString& selector)
    {
        js(page, byId("notice") + ".textContent = ''");
        EXPECT_TRUE(click(page, selector));
        EXPECT_TRUE(until(page, byId("notice") + ".textContent !== ''")) << "no answer to " << selector.toStdString();
        return notice(page);
    }

    void screenshot(DevToolsClient& page, const QString& name)
    {
        const QString folder = QDir(qEnvironmentVariable("QUENMAR_BINARY_DIR")).filePath("e2e-screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(page.saveScreenshot(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }

    // An emulator answer, parsed.
    QJsonObject emulator(const QStringList& arguments)
    {
        return QJsonDocument::fromJson(usbctl(arguments).toUtf8()).object();
    }
    QString property(const QString& device, int index, int length)
    {
        return emulator({"property", device, QString::number(index), QString::number(length)}).value("data").toString();
    }
    // The device writes the emulator saw since the journal was last cleared, but the client's own keep-alive
    // writes to the address-written mouse (command code 4), which come by the clock.
    QStringList writes()
    {
        QStringList found;
        for (const QJsonValue& value : emulator({"journal"}).value("journal").toArray()) {
            const QJsonObject entry = value.toObject();
            const QString call = entry.value("call").toString();
            const bool keepAlive = call == "dcW1WriteAddress" && entry.value("code").toInt() == 4;
            if ((call.contains("Write") || call.contains("RGB")) && !keepAlive)
                found << call;
        }
        return found;
    }

    QString conf(const QString& key) const
    {
        QSettings settings(app("conf.ini"), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        return settings.value("info/" + key).toString();
    }

    // Waits until the file holds every text of `parts`; answers its content.
    QString fileWith(const QString& name, const QStringList& parts)
    {
        QString content;
        testsupport::waitFor([&] {
            content = QString::fromUtf8(readAll(app(name)));
            return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return content.contains(p); });
        }, kStepMs);
        return content;
    }

    // Opens the buttons pop-up from the main page and waits until it shows its rows.
    ::testing::AssertionResult openButtons(DevToolsClient& page)
    {
        ::testing::AssertionResult done = click(main, "#btnButtons");
        if (done)
            done = attach(page, "/buttons.html");
        return done ? until(page, "document.querySelectorAll('#rows tr').length === 5") : done;
    }

    // Clicks the button that closes a pop-up (after the evaluation has answered: the page goes with it) and
    // waits until the pop-up whose address holds urlPart is gone.
    ::testing::AssertionResult closePopup(DevToolsClient& page, const QString& selector, const QString& urlPart)
    {
        if (!js(page, QStringLiteral("(() => { const e = %1; if (!e) return false; setTimeout(() => e.click(), 0);"
                                     " return true; })()")
                          .arg(one(selector)))
                 .toBool())
            return ::testing::AssertionFailure() << "nothing to click: " << selector.toStdString();
        if (testsupport::waitFor([&] { return !DevToolsClient::pageUrls(port).join(' ').contains(urlPart); }, kStepMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pop-up " << urlPart.toStdString() << " stays open";
    }

    quint16 port = 0;
    DevToolsClient main;
};

// A keyboard first treated as a mouse (its family kept as M2.0, its configuration file made for a mouse)
// and a device the pages do not know, whose family the user changes from M2.0 to K2.0: in both the page
// shows the lighting the keyboard holds and writes what its form shows.
TEST_F(ShippedPages, KeyboardLightingIsWrittenAsShownAfterAFamilyChange)
{
    const QByteArray devices = R"({"devices": [
        {"name": "Quenmar K2 Keyboard", "vid": "258a", "pid": "b202", "driver": "K2.0", "sn": "K2SN000001"},
        {"name": "Unlisted keyboard", "vid": "1234", "pid": "0001", "driver": "K2.0", "sn": "UK0001"}]})";
    QFile set(app("devices.json"));
    ASSERT_TRUE(set.open(QIODevice::WriteOnly) && set.write(devices) == devices.size());
    set.close();
    QFile confIni(app("conf.ini"));
    ASSERT_TRUE(confIni.open(QIODevice::WriteOnly));
    confIni.write("[info]\nDriver_258AB202=M2.0\nPageLastDevice=258AB202\n");
    confIni.close();
    QFile mouseShaped(app("device_258AB202.xml"));
    ASSERT_TRUE(mouseShaped.open(QIODevice::WriteOnly));
    mouseShaped.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n\t<Conf>\n"
                      "\t\t<Key Index=\"1\" Name=\"DriverVersion\" Value=\"M2.0\"/>\n"
                      "\t\t<Key Index=\"2\" Name=\"DeviceId\" Value=\"258AB202\"/>\n\t</Conf>\n\t<Mode Index=\"0\">\n"
                      "\t\t<Key Index=\"40\" Name=\"ReportRate\" Length=\"1\" Value=\"0x01\"/>\n"
                      "\t\t<Key Index=\"42\" Name=\"Lights\" Length=\"10\" Value=\"\"/>\n\t</Mode>\n</Configuration>\n");
    mouseShaped.close();
    QProcessEnvironment env;
    env.insert("QUENMAR_EMULATED_DEVICES", app("devices.json"));
    ASSERT_TRUE(startClient(2, env));

    // The known keyboard: its family is K2.0 whatever was kept, and its form shows what it holds.
    ASSERT_TRUE(waitReady("258AB202"));
    EXPECT_EQ(title(), "K2 keyboard");
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"lighting\"]"));
    ASSERT_TRUE(until(main, byId("lightCurrent") + ".textContent.startsWith('Device:')"));
    EXPECT_EQ(lightingForm(), "1 4 2 #ffffff");
    EXPECT_TRUE(fileWith("device_258AB202.xml", {"Value=\"K2.0\"", "Index=\"21\""}).contains("Name=\"Lights\""));
    EXPECT_EQ(conf("Driver_258AB202"), "K2.0");
    screenshot(main, "main-lighting");

    ASSERT_TRUE(setLightingForm("2 7 3 #12ab05"));
    EXPECT_EQ(answerTo(main, "#btnLightApply"), "Lighting written to the device.");
    EXPECT_EQ(property("258AB202", 21, 10), "02 07 03 12 ab 05 00 00 00 00");

    // A device the pages do not know waits for its family; the user's change of family makes its file anew.
    ASSERT_TRUE(click(main, "#deviceList .device[data-version=\"12340001\"]"));
    ASSERT_TRUE(until(main, byId("deviceTitle") + ".textContent === 'USB device 1234:0001' && !" + byId("driverSelect") +
                    ".disabled"));
    EXPECT_TRUE(js(main, byId("btnLightApply") + ".disabled").toBool()) << "no write before a family is chosen";
    ASSERT_TRUE(setField(main, "#driverSelect", "M2.0"));
    ASSERT_TRUE(waitReady("12340001"));
    fileWith("device_12340001.xml", {"Value=\"M2.0\"", "Index=\"42\""});
    ASSERT_TRUE(setField(main, "#driverSelect", "K2.0"));
    ASSERT_TRUE(until(main, byId("lightCurrent") + ".textContent === 'Device: effect 1, brightness 4, speed 2, colour #ffffff.'"));
    ASSERT_TRUE(waitReady("12340001"));
    const QString rebuilt = fileWith("device_12340001.xml", {"Value=\"K2.0\"", "Index=\"21\""});
    EXPECT_FALSE(rebuilt.contains("Index=\"42\"")) << rebuilt.toStdString();
    ASSERT_TRUE(setLightingForm("1 9 1 #0000ff"));
    EXPECT_EQ(answerTo(main, "#btnLightApply"), "Lighting written to the device.");
    EXPECT_EQ(property("12340001", 21, 10), "01 09 01 00 00 ff 00 00 00 00");
}

// A saved macro opens again in the editor after the pop-up was closed and opened again, in the interface's
// words, and an edit of it is what the page stores.
TEST_F(ShippedPages, MacroIsEditedAfterReopening)
{
    ASSERT_TRUE(startClient(6));
    DevToolsClient buttons;
    ASSERT_TRUE(openButtons(buttons));
    ASSERT_TRUE(setField(buttons, "#rows tr:nth-child(2) select", "macro"));
    ASSERT_TRUE(until(buttons, "!" + byId("macroEditor") + ".classList.contains('hidden')"));
    ASSERT_TRUE(setField(buttons, "#macroKey", "A"));
    ASSERT_TRUE(click(buttons, "button[data-step=\"tap\"]"));
    EXPECT_EQ(text(buttons, byId("macroText") + ".value"), "Press(A)Release(A)");
    EXPECT_EQ(answerTo(buttons, "#btnApply"), "Buttons remapped.");
    fileWith("buttons.xml", {QString::fromUtf8("value=\"按下(A)弹起(A)\"")});
    ASSERT_TRUE(closePopup(buttons, "#btnCancel", "/buttons.html"));

    ASSERT_TRUE(openButtons(buttons));
    ASSERT_TRUE(until(buttons, byId("edit-right") + " && " + byId("edit-right") + ".textContent === 'Edit macro (2 steps)'"));
    ASSERT_TRUE(click(buttons, "#edit-right"));
    ASSERT_TRUE(until(buttons, "!" + byId("macroEditor") + ".classList.contains('hidden')"));
    EXPECT_EQ(text(buttons, byId("macroText") + ".value"), "Press(A)Release(A)");
    ASSERT_TRUE(setField(buttons, "#macroDelay", "30"));
    ASSERT_TRUE(click(buttons, "button[data-step=\"delay\"]"));
    ASSERT_TRUE(setField(buttons, "#macroKey", "Left button"));
    ASSERT_TRUE(click(buttons, "button[data-step=\"tap\"]"));
    EXPECT_EQ(text(buttons, byId("macroText") + ".value"), "Press(A)Release(A)Delay(30)Press(Left button)Release(Left button)");
    EXPECT_EQ(text(buttons, byId("edit-right") + ".textContent"), "Edit macro (5 steps)");
    screenshot(buttons, "buttons");
    EXPECT_EQ(answerTo(buttons, "#btnApply"), "Buttons remapped.");
    fileWith("buttons.xml", {QString::fromUtf8("value=\"按下(A)弹起(A)延迟(30)按下(左键)弹起(左键)\"")});
}

// The chosen device is pulled out: it stays chosen, its forms are disabled and nothing is written to any
// device; back again, it is chosen and written as before.
TEST_F(ShippedPages, UnpluggedDeviceKeepsItsFormsAndNothingLandsElsewhere)
{
    ASSERT_TRUE(startClient(6));
    ASSERT_TRUE(chooseDevice("258A2021"));
    EXPECT_EQ(title(), "M2 mouse");
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"performance\"]"));
    ASSERT_TRUE(until(main, "document.querySelector('#dpiStages .value').textContent === 'device: 400'"));
    const QByteArray otherConfig = readAll(app("device_258A1011.xml"));
    emulator({"clear-journal"});
    emulator({"unplug", "258A2021"});

    // Once the list has dropped it, whatever device the page shows, a Save writes nothing anywhere.
    ASSERT_TRUE(until(main, byId("deviceCount") + ".textContent === '5' && " + one("#deviceList .device.selected") +
                                " !== null"));
    ASSERT_TRUE(setField(main, "#dpiStages input", "800"));
    ASSERT_TRUE(click(main, "#dpiStages button"));
    ASSERT_TRUE(settle(main));
    EXPECT_EQ(writes(), QStringList()) << "nothing was written to any device";
    EXPECT_EQ(conf("PageLastDevice"), "258A2021") << "the user's choice is kept";
    EXPECT_EQ(title(), "M2 mouse");
    EXPECT_EQ(readAll(app("device_258A1011.xml")), otherConfig) << "no other device was taken instead";

    // The page says the device is gone and disables its forms.
    ASSERT_TRUE(until(main, "!" + byId("deviceGone") + ".classList.contains('hidden')"));
    EXPECT_TRUE(js(main, "Array.from(document.querySelectorAll('#tab-performance button, #tab-performance input'))"
                         ".every(e => e.disabled)").toBool());
    EXPECT_TRUE(js(main, one("#deviceList .device.absent.selected[data-version=\"258A2021\"]") + " !== null").toBool());
    screenshot(main, "main-device-gone");

    emulator({"plug", "258A2021"});
    ASSERT_TRUE(until(main, byId("deviceGone") + ".classList.contains('hidden')"));
    ASSERT_TRUE(waitReady("258A2021"));
    ASSERT_TRUE(until(main, "!document.querySelector('#dpiStages button').disabled"));
    ASSERT_TRUE(setField(main, "#dpiStages input", "1600"));
    EXPECT_EQ(answerTo(main, "#dpiStages button"), "DPI stage 1 written to the device.");
    EXPECT_TRUE(property("258A2021", 50, 8).startsWith("01 20 00 20")) << property("258A2021", 50, 8).toStdString();
    EXPECT_EQ(conf("PageLastDevice"), "258A2021");
}

// The per-key lighting page lists the keyboards only, sends to the one chosen, labels every key in full
// view, and says so when no keyboard is connected.
TEST_F(ShippedPages, PerKeyLightingIsOfferedOnlyForKeyboards)
{
    ASSERT_TRUE(startClient(6));
    ASSERT_TRUE(click(main, "#linkRgb"));
    DevToolsClient rgb;
    ASSERT_TRUE(attach(rgb, "/rgb.html"));
    ASSERT_TRUE(until(rgb, byId("keyboardSelect") + ".options.length > 0 && " + byId("keyboardSelect") + ".options[0].value !== ''"));
    EXPECT_EQ(text(rgb, "Array.from(" + byId("keyboardSelect") + ".options).map(o => o.value).join(' ')"),
              "258AB101 258AB202");
    // Every label lies inside its key.
    EXPECT_EQ(text(rgb, "Array.from(document.querySelectorAll('.key:not(.gap)')).filter(k => {"
                        " const r = document.createRange(); r.selectNodeContents(k);"
                        " const t = r.getBoundingClientRect(), b = k.getBoundingClientRect();"
                        " return t.left < b.left || t.right > b.right; }).map(k => k.title).join(' ')"),
              "") << "keys whose label is cut off";
    EXPECT_NE(text(rgb, one(".key[data-key=\"BACKSPACE\"]") + ".textContent"),
              text(rgb, one(".key[data-key=\"BACKSLASH\"]") + ".textContent"));
    screenshot(rgb, "rgb");

    emulator({"clear-journal"});
    ASSERT_TRUE(setField(rgb, "#keyboardSelect", "258AB202"));
    ASSERT_TRUE(setField(rgb, "#keyColour", "#ff0000"));
    ASSERT_TRUE(click(rgb, ".key[data-key=\"ESC\"]"));
    EXPECT_EQ(answerTo(rgb, "#btnApply"), "Colours sent to the K2 keyboard.");
    EXPECT_TRUE(emulator({"rgb", "258AB202"}).value("data").toString().startsWith("05 02 bb aa 07 00 f8 01 ff 00 00"));
    for (const char* mouse : {"258A1011", "258A2021", "258A4041", "25A7FA91"})
        EXPECT_EQ(emulator({"rgb", mouse}).value("data").toString(), "") << mouse;

    emulator({"unplug", "258AB101"});
    emulator({"unplug", "258AB202"});
    ASSERT_TRUE(until(rgb, byId("btnApply") + ".disabled && " + byId("keyboardSelect") + ".disabled"));
    EXPECT_TRUE(notice(rgb).startsWith("No keyboard with per-key lighting is connected")) << notice(rgb).toStdString();
    EXPECT_EQ(writes(), QStringList{"dcNotifyRGBDevice"});
}

// Values a device or the player cannot hold are refused at their field, and nothing is written.
TEST_F(ShippedPages, OutOfRangeAndEmptyValuesAreRefused)
{
    ASSERT_TRUE(startClient(6));
    ASSERT_TRUE(chooseDevice("258A1011"));
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"performance\"]"));
    ASSERT_TRUE(until(main, "document.querySelector('#dpiStages .value').textContent === 'device: 400'"));
    emulator({"clear-journal"});
    for (const char* refused : {"16000", "999999", "12800", "1234", "-50", ""}) {
        ASSERT_TRUE(setField(main, "#dpiStages input", refused));
        EXPECT_TRUE(answerTo(main, "#dpiStages button").startsWith("DPI stage 1 was not written: ")) << refused;
        EXPECT_FALSE(text(main, "document.querySelector('#dpiStages .field-error').textContent").isEmpty()) << refused;
    }
    EXPECT_EQ(writes(), QStringList());
    EXPECT_EQ(property("258A1011", 50, 4), "00 08 00 08");
    screenshot(main, "main-performance-refused");

    ASSERT_TRUE(setField(main, "#dpiStages input", "12750"));
    EXPECT_EQ(answerTo(main, "#dpiStages button"), "DPI stage 1 written to the device.");
    ASSERT_TRUE(until(main, "document.querySelector('#dpiStages .value').textContent === 'device: 12750'"));

    DevToolsClient buttons;
    ASSERT_TRUE(openButtons(buttons));
    ASSERT_TRUE(setField(buttons, "#rows tr:nth-child(2) select", "key"));
    const QString firstProblem = "document.querySelector('#rows tr:nth-child(2) .field-error').textContent";
    struct Field {
        const char* value;
        const char* count;
        const char* problem;
    };
    const Field refusedMaps[] = {
        {"", "1", "Enter a key or a combination"},
        {" + ", "1", "Enter a key or a combination"},
        {"Ctrl+A", "-3", "Must be from 1 to 255."},
        {"Ctrl+A", "99999", "Must be from 1 to 255."},
    };
    for (const Field& f : refusedMaps) {
        ASSERT_TRUE(setField(buttons, "#rows tr:nth-child(2) td:nth-child(3) input", f.value));
        ASSERT_TRUE(setField(buttons, "#rows tr:nth-child(2) input.count", f.count));
        EXPECT_TRUE(answerTo(buttons, "#btnApply").startsWith("Nothing was applied")) << f.value << " " << f.count;
        EXPECT_TRUE(text(buttons, firstProblem).startsWith(f.problem)) << f.value << " " << f.count << ": "
                                                                      << text(buttons, firstProblem).toStdString();
    }
    EXPECT_FALSE(QFile::exists(app("buttons.xml"))) << "a refused map is not stored";
    ASSERT_TRUE(setField(buttons, "#rows tr:nth-child(2) input.count", "2"));
    EXPECT_EQ(answerTo(buttons, "#btnApply"), "Buttons remapped.");
    fileWith("buttons.xml", {"playcount=\"2\"", "value=\"Ctrl+A\""});
}

// Every page in English, each message where it belongs, the reset reflected in the configuration file, the
// report log at a rate a person reads, and a screenshot of every page.
TEST_F(ShippedPages, EveryPageSaysWhatHappened)
{
    const QString cjk = QStringLiteral("/[\\u2e80-\\u9fff\\uf900-\\ufaff]/.test(document.body.innerText + "
                                       "Array.from(document.querySelectorAll('[title],[placeholder]'))"
                                       ".map(e => e.title + e.placeholder).join(''))");
    ASSERT_TRUE(startClient(6));
    EXPECT_FALSE(js(main, cjk).toBool());
    EXPECT_TRUE(testsupport::waitFor([&] { return conf("Language") == "en"; }, kStepMs))
        << "the tray menu follows conf.ini's Language";
    screenshot(main, "main");

    // The reset: the device and its configuration file go back to the factory values.
    ASSERT_TRUE(chooseDevice("258A2021"));
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"performance\"]"));
    ASSERT_TRUE(until(main, "document.querySelector('#dpiStages .value').textContent === 'device: 400'"));
    ASSERT_TRUE(setField(main, "#dpiStages input", "1600"));
    EXPECT_EQ(answerTo(main, "#dpiStages button"), "DPI stage 1 written to the device.");
    fileWith("device_258A2021.xml", {"Index=\"50\" Name=\"Dpi0\" Length=\"8\" Value=\"1600\""});
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"overview\"]"));
    EXPECT_EQ(notice(main), "") << "a message stays with its tab";
    ASSERT_TRUE(click(main, "#btnReset"));
    EXPECT_EQ(answerTo(main, "#btnReset"), "M2 mouse was reset to its factory settings.");
    fileWith("device_258A2021.xml", {"Index=\"50\" Name=\"Dpi0\" Length=\"8\" Value=\"400\""});
    EXPECT_TRUE(property("258A2021", 50, 4) == "00 08 00 08");

    // A keyboard has no report rate: the performance tab says so instead of showing a mouse's.
    ASSERT_TRUE(chooseDevice("258AB101"));
    EXPECT_EQ(title(), "K1 keyboard");
    EXPECT_TRUE(js(main, byId("perfSettings") + ".classList.contains('hidden')").toBool());

    // The report log: what arrives is counted and shown, while the tab is visible.
    ASSERT_TRUE(click(main, "#tabs button[data-tab=\"reports\"]"));
    for (int i = 0; i < 30; ++i)
        usbctl({"inject", "25A7FA91", "05", "00", QString::number(i, 16)});
    ASSERT_TRUE(until(main, byId("reportStats") + ".textContent.startsWith('30 reports,')"));
    ASSERT_TRUE(until(main, byId("reports") + ".textContent.trim().split('\\n').length === 30"));
    EXPECT_TRUE(text(main, byId("reports") + ".textContent").endsWith("5,0,1d"));
    screenshot(main, "main-reports");

    // The pop-ups and pages, each in English; the updates page refuses what the client would refuse.
    ASSERT_TRUE(click(main, "#btnUpdates"));
    DevToolsClient updates;
    ASSERT_TRUE(attach(updates, "/updates.html"));
    EXPECT_FALSE(js(updates, cjk).toBool());
    ASSERT_TRUE(setField(updates, "#packageUrl", "https://updates.example.com/pages.dat"));
    ASSERT_TRUE(setField(updates, "#packageFolder", "../../../../evil/"));
    ASSERT_TRUE(click(updates, "#btnDownload"));
    EXPECT_TRUE(text(updates, one("#packageFolder + .field-error") + ".textContent").startsWith("Name a folder inside"));
    EXPECT_EQ(text(updates, byId("downloadNotice") + ".textContent"), "Nothing was downloaded.");
    js(updates, "window.confirm = () => { throw new Error('asked to confirm'); }");
    ASSERT_TRUE(click(updates, "#btnClientUpdate"));
    EXPECT_EQ(text(updates, one("#clientVersion + .field-error") + ".textContent"), "Enter the version to update to.");
    screenshot(updates, "updates");
    ASSERT_TRUE(closePopup(updates, "#btnClose", "/updates.html"));

    ASSERT_TRUE(click(main, "#btnSettings"));
    DevToolsClient settings;
    ASSERT_TRUE(attach(settings, "/set.html"));
    EXPECT_FALSE(js(settings, cjk).toBool());
    screenshot(settings, "settings");
    ASSERT_TRUE(closePopup(settings, "#btnCancel", "/set.html"));

    ASSERT_TRUE(click(main, "#btnMusic"));
    DevToolsClient music;
    ASSERT_TRUE(attach(music, "/setting.html"));
    ASSERT_TRUE(until(music, byId("keyboardSelect") + ".options[0].value !== ''"));
    EXPECT_EQ(text(music, "Array.from(" + byId("keyboardSelect") + ".options).map(o => o.value).join(' ')"),
              "258AB101|K1.0 258AB202|K2.0");
    EXPECT_FALSE(js(music, cjk).toBool());
    screenshot(music, "music");
    ASSERT_TRUE(closePopup(music, "#btnClose", "/setting.html"));

    DevToolsClient buttons;
    ASSERT_TRUE(openButtons(buttons));
    EXPECT_FALSE(js(buttons, cjk).toBool());
    ASSERT_TRUE(closePopup(buttons, "#btnCancel", "/buttons.html"));

    ASSERT_TRUE(click(main, "#linkFirmware"));
    DevToolsClient firmware;
    ASSERT_TRUE(attach(firmware, "/firmware.html"));
    ASSERT_TRUE(until(firmware, byId("deviceCount") + ".textContent === '6'"));
    EXPECT_FALSE(js(firmware, cjk).toBool());
    screenshot(firmware, "firmware");
}

} // namespace
