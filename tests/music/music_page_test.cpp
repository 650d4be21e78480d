// The shipped music lighting page in a real browser: it plays on request, follows the spectrum events and
// lights the keyboard from them no more than 10 times a second.
#include "app/edition_table.h"
#include "device/key_tables.h"
#include "tests/cefclient/browser_test_env.h"
#include "window/audio_data.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>

namespace {

// Copies the shipped page templates into the test's template root.
void copyShippedPages(const QString& target)
{
    const QString source = qEnvironmentVariable("QUENMAR_SOURCE_DIR") + QStringLiteral("/pages");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        writeFile(target, QDir(source).relativeFilePath(file), in.readAll());
    }
}

// A spectrum whose low bands are loud and the rest quiet, as the client sends it.
QString loudSpectrum()
{
    QJsonArray data;
    for (int k = 0; k < 257; ++k)
        data.append(k < 40 ? 950 : 100);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Indented));
}

struct Write {
    qint64 atMs;
    QString data;
};

} // namespace

class MusicPage : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        copyShippedPages(env->templates.path());
        key = musicPageKey(env->pageAddress);
        clock.start();
    }

    // A page filed under its address, with calls answered as a client with one K2.0 keyboard.
    void openPage(const QString& url)
    {
        handler->SetCurrentPage(url);
        view = std::make_unique<QCefWebView>();
        view->resize(620, 470);
        QObject::connect(view.get(), &QCefWebView::jsMessage, view.get(),
                         [this](const QString& request, const QueryCallbackPtr& callback) { answer(request, callback); });
        view->load(QUrl(url));
        view->show();
        ASSERT_TRUE(waitFor([&] { return handler->PageBrowsers().value(url) == view->browser() && view->isPageReady(); }));
    }

    // The music page on its own address, its keyboard chosen.
    void open()
    {
        openPage(key);
        ASSERT_TRUE(waitFor([&] { return evaluate("document.getElementById('keyboardSelect').value") == "258A0049|K2.0"; }));
    }

    void answer(const QString& request, const QueryCallbackPtr& callback)
    {
        const QJsonObject call = QJsonDocument::fromJson(request.toUtf8()).object();
        const QString name = call.value("FuncName").toString();
        calls << name;
        if (name == "OpenView")
            openViewUrl = call.value("Url").toString();
        if (name == "GetDevicesList")
            callback->Success(QStringLiteral(R"([{"Version":"258A0049"}])"));
        else if (name == "ReadConf")
            callback->Success(QStringLiteral("K2.0"));
        else if (name == "RGBMusicPlay")
            callback->Success(QLatin1String(music_texts::rgbMusicPlaySuccess));
        else if (name == "WriteRGBDevice") {
            EXPECT_EQ(call.value("Version").toString(), "258A0049");
            EXPECT_EQ(call.value("DriverVersion").toString(), "K2.0");
            writes.push_back({clock.elapsed(), call.value("Data").toString()});
            callback->Success(QString());
        }
    }

    QString evaluate(const QString& script)
    {
        QString result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        waitFor([&] { return done; }, 5000);
        return result;
    }

    QString key;
    QElapsedTimer clock;
    std::unique_ptr<QCefWebView> view;
    QStringList calls;
    QString openViewUrl;
    std::vector<Write> writes;
};

// The main page's button opens the music page under the key the client sends the spectrum to: the page host
// of the edition in force in the built-in edition table.
TEST_F(MusicPage, TheMainPageOpensItUnderTheMusicPageKey)
{
    QFile table(qEnvironmentVariable("QUENMAR_SOURCE_DIR") + QStringLiteral("/app/resources/conf.xml"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const EditionTableResult edition = readEditionTable(table.readAll());
    ASSERT_TRUE(edition.parsed);
    const QString expected = musicPageKey(edition.config.value(QStringLiteral("LoadPath")));
    ASSERT_TRUE(expected.startsWith(QLatin1String("http"))) << expected.toStdString();

    openPage(env->localUrl(QStringLiteral("Brisvale/main.html")));
    evaluate("document.getElementById('btnMusic').click(); 1");
    ASSERT_TRUE(waitFor([&] { return !openViewUrl.isEmpty(); }));
    EXPECT_EQ(openViewUrl.toStdString(), expected.toStdString());
}

TEST_F(MusicPage, TheKeyMatrixIsTheDevicesOwn)
{
    open();
    const QJsonArray rows =
        QJsonDocument::fromJson(evaluate("JSON.stringify([].concat.apply([], MusicLighting.keyRows))").toUtf8()).array();
    ASSERT_EQ(rows.size(), kKeyPositionCount);
    for (int p = 0; p < kKeyPositionCount; ++p)
        EXPECT_EQ(rows[p].toString(), QString::fromLatin1(keyPositionNames[p])) << p;
}

TEST_F(MusicPage, PlaysAndLightsTheKeyboardAtMostTenTimesASecond)
{
    open();
    evaluate("document.getElementById('lightKeys').click(); document.getElementById('btnPlay').click(); 1");
    ASSERT_TRUE(waitFor([&] { return calls.contains("RGBMusicPlay"); }));

    // One second of spectrum events at the client's pace, 50 a second.
    const QString spectrum = loudSpectrum();
    int sent = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        handler->SendRGBMusicData(key, spectrum);
        if (++sent == 50)
            ticks.stop();
    });
    const qint64 firstEvent = clock.elapsed();
    ticks.start(AudioData::kRefreshIntervalMs);
    ASSERT_TRUE(waitFor([&] { return sent == 50; }));
    EXPECT_EQ(evaluate("document.getElementById('musicState').textContent"), "Playing");
    const qint64 lastEvent = clock.elapsed();

    // After the last event the page notices the end and turns the keys off.
    ASSERT_TRUE(waitFor([&] { return !writes.empty() && writes.back().data == "[]"; }, 5000));
    EXPECT_EQ(evaluate("document.getElementById('musicState').textContent"), "Stopped");

    std::vector<Write> lit;
    for (const Write& write : writes) {
        if (write.data != "[]")
            lit.push_back(write);
    }
    ASSERT_GE(lit.size(), 3U);
    const qint64 span = lastEvent - firstEvent;
    EXPECT_LE(qint64(lit.size()), span / 100 + 2) << "writes over " << span << " ms";

    // Every lit write names keys of the matrix with six hex digits; the loud low bands light the left columns.
    const QRegularExpression entry(QStringLiteral("^([A-Z0-9]+)#[0-9A-F]{6}$"));
    QStringList names;
    for (const char* name : keyPositionNames)
        names << QString::fromLatin1(name);
    for (const Write& write : lit) {
        const QJsonArray entries = QJsonDocument::fromJson(write.data.toUtf8()).array();
        ASSERT_FALSE(entries.isEmpty()) << write.data.toStdString();
        for (const QJsonValue& value : entries) {
            const QRegularExpressionMatch match = entry.match(value.toString());
            ASSERT_TRUE(match.hasMatch()) << value.toString().toStdString();
            EXPECT_TRUE(names.contains(match.captured(1))) << value.toString().toStdString();
        }
        EXPECT_TRUE(write.data.contains("\"LCTRL#")) << write.data.toStdString();
        EXPECT_FALSE(write.data.contains("\"NUMPERIOD#")) << write.data.toStdString();
    }
}

TEST_F(MusicPage, AFailedPlayIsShown)
{
    open();
    QObject::disconnect(view.get(), &QCefWebView::jsMessage, view.get(), nullptr);
    QObject::connect(view.get(), &QCefWebView::jsMessage, view.get(),
                     [](const QString&, const QueryCallbackPtr& callback) {
                         callback->Failure(0, QLatin1String(music_texts::rgbMusicPlayFailed));
                     });
    evaluate("document.getElementById('btnPlay').click(); 1");
    ASSERT_TRUE(waitFor([&] { return evaluate("document.getElementById('notice').textContent").contains("file open failed"); }));
    EXPECT_EQ(evaluate("document.getElementById('musicState').textContent"), "Stopped");
}
