// The DevTools client against the real client: it finds the main page, evaluates script there (values,
// awaited promises, exceptions) and takes a screenshot of it.
#include "tests/support/client_process.h"
#include "tests/support/devtools_client.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

class DevToolsRun : public clienttest::ClientTest {};

TEST_F(DevToolsRun, EvaluatesScriptInTheShippedMainPageAndTakesItsPicture)
{
    ASSERT_TRUE(useShippedPages());
    const quint16 port = clienttest::freeLoopbackPort();
    ASSERT_TRUE(start({}, clienttest::remoteDebuggingEnvironment(port)));

    clienttest::DevToolsClient page;
    ASSERT_TRUE(page.attach(port, QStringLiteral("/main.html"), 60000))
        << "pages: " << clienttest::DevToolsClient::pageUrls(port).join(' ').toStdString();
    EXPECT_TRUE(page.url().endsWith(QStringLiteral("/main.html"))) << page.url().toStdString();

    // Waiting for a condition rides over the page's own loads: the page settles with its device list.
    QString error;
    ASSERT_TRUE(page.waitUntil(QStringLiteral("document.readyState === 'complete' && "
                                              "Number(document.getElementById('deviceCount').textContent) > 0"),
                               60000, &error))
        << error.toStdString();
    EXPECT_EQ(page.evaluate(QStringLiteral("6 * 7"), 10000, &error).toInt(), 42) << error.toStdString();
    EXPECT_EQ(page.evaluate(QStringLiteral("new Promise(r => setTimeout(() => r('late'), 10))"), 10000, &error)
                  .toString(),
              QStringLiteral("late"))
        << error.toStdString();
    EXPECT_TRUE(page.evaluate(QStringLiteral("(() => { throw new Error('refused'); })()"), 10000, &error)
                    .isUndefined());
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();


    const QImage picture = QImage::fromData(page.screenshot(), "PNG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 100);
}

} // namespace
