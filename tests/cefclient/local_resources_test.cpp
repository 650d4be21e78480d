// Local page serving and the custom scheme's images, without a browser: address mapping, mime rules,
// files outside the root, image re-encoding and chunked reads.
#include "cefclient/local_resources.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes one fixture file below root, taking relative with forward slashes. It returns void
// because ASSERT_TRUE needs a void function, and a failed open leaves only this helper: the
// calling test carries on with the failure recorded.
void put(const QString& root, const QString& relative, const QByteArray& content)
{
    const QString path = root + "/" + relative;
    // QFile does not create folders, so the parents come first; mkpath also succeeds when they
    // already exist, which lets several files share a folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope at the end of the helper, so the bytes are on
    // disk before the caller resolves the path.
    file.write(content);
}

// Encodes an image in memory. The format argument alone picks the writer, so a caller can store
// PNG bytes under any file name.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(LocalAddressMap, MapsAddressesUnderThePrefixAndKnowsOurOrigins)
{
    // The prefix is the start page's address up to and including "/local/"; here
    // "Brisvale/login.html" is cut off.
    const LocalAddressMap map("http://www.maker.invalid/local/Brisvale/login.html");
    EXPECT_EQ(map.prefix(), "http://www.maker.invalid/local/");
    struct Case {
        const char* url;
        const char* local; // empty: not a local address
        bool refused;      // the edition host outside the prefix: never fetched
    };
    // Each address has one of three outcomes: local (rewritten to the quenmar scheme), refused
    // (the edition host outside the prefix), or neither, left alone. Scheme and port count towards
    // the host match: ":80" is the http default and is refused like the plain host, while ":8080"
    // and https count as other origins.
    const Case cases[] = {
        {"http://www.maker.invalid/local/Brisvale/login.html", "quenmar://local/Brisvale/login.html", false},
        {"http://www.maker.invalid/local/a/page.html?lang=en#top", "quenmar://local/a/page.html?lang=en#top", false},
        {"http://WWW.MAKER.invalid/local/x.js", "quenmar://local/x.js", false}, // host names are not case-sensitive
        {"http://www.maker.invalid/local/my%20file.html", "quenmar://local/my%20file.html", false},
        {"http://www.maker.invalid/locals/x.html", "", true},
        {"http://www.maker.invalid/other/local/x.html", "", true}, // "local" elsewhere is not the prefix
        {"http://www.maker.invalid/", "", true},
        {"http://www.maker.invalid:80/x.html", "", true},
        {"https://www.maker.invalid/local/x.html", "", false},
        {"http://www.maker.invalid:8080/local/x.html", "", false},
        {"http://evil.invalid/local/x.html", "", false},
        {"http://evil.invalid/?http://www.maker.invalid/local/", "", false},
        {"http://www.maker.invalid.evil.invalid/local/x.html", "", false},
    };
    for (const Case& c : cases) {
        const QUrl url(c.url);
        EXPECT_EQ(map.isRefusedAddress(url), c.refused) << c.url;
        EXPECT_EQ(map.isLocalAddress(url), *c.local != '\0') << c.url;
        if (*c.local) {
            // Path, query and fragment must survive the rewrite in encoded form, so
            // "my%20file.html" keeps its "%20".
            EXPECT_EQ(map.toLocalScheme(url).toString(QUrl::FullyEncoded).toStdString(), c.local);
            EXPECT_EQ(map.toPageAddress(map.toLocalScheme(url)).toString(QUrl::FullyEncoded).toStdString(),
                      url.toString(QUrl::FullyEncoded).toStdString());
        } else {
            // An address that is not local comes back unchanged, so callers may pass any address
            // through toLocalScheme.
            EXPECT_EQ(map.toLocalScheme(url), url) << c.url;
        }
    }

    // Ours are the pages the client serves itself; no page from the network, the edition host included.
    EXPECT_TRUE(map.isOwnOrigin(QUrl("quenmar://local/Brisvale/login.html")));
    EXPECT_FALSE(map.isOwnOrigin(QUrl("http://www.maker.invalid/anything.html")));
    // Even an address under the prefix is not an own origin in its http form; only the quenmar
    // form it maps to is.
    EXPECT_FALSE(map.isOwnOrigin(QUrl("http://www.maker.invalid/local/Brisvale/login.html")));
    // The scheme alone is not enough: the host part must be "local", and "settings" is turned
    // down.
    EXPECT_FALSE(map.isOwnOrigin(QUrl("quenmar://settings/x/image/a.png")));
    EXPECT_FALSE(map.isOwnOrigin(QUrl("https://www.maker.invalid/")));
    EXPECT_FALSE(map.isOwnOrigin(QUrl("http://www.maker.invalid.evil.invalid/")));
    EXPECT_FALSE(map.isOwnOrigin(QUrl("about:blank")));
    EXPECT_FALSE(map.isOwnOrigin(QUrl("data:text/html,hi")));

    const LocalAddressMap none("http://www.maker.invalid/pages/login.html");
    EXPECT_TRUE(none.prefix().isEmpty());
    EXPECT_FALSE(none.isLocalAddress(QUrl("http://www.maker.invalid/local/x.html")));
    EXPECT_FALSE(none.isRefusedAddress(QUrl("http://www.maker.invalid/x.html")));
    EXPECT_TRUE(none.isOwnOrigin(QUrl("quenmar://local/x.html")));
    EXPECT_FALSE(none.isOwnOrigin(QUrl("http://www.maker.invalid/x.html")));
}

TEST(LocalAddressMapTest, FilesInsideTheApplicationFolderAreOurs)
{
    QTemporaryDir dir;
    // The application folder sits one level down, so that "outside" can be its sibling within the
    // same temporary folder.
    const QString app = dir.path() + "/app";
    QDir().mkpath(app + "/pages");
    QDir().mkpath(dir.path() + "/outside");
    for (const QString& file : {app + "/page.html", app + "/pages/deep.html", dir.path() + "/outside/x.html"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // QFile::link takes the target first and the link name second. The two links cross the folder
    // border in opposite directions, so a check on the written path alone would get both wrong.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside/x.html", app + "/link-out.html"));
    ASSERT_TRUE(QFile::link(app + "/page.html", dir.path() + "/outside/link-in.html"));

    const LocalAddressMap map("http://www.maker.invalid/local/Brisvale/login.html", app);
    // A file is ours when it exists, is not a folder and its resolved path lies inside the
    // application folder. Query and fragment play no part in finding it, and ".." is judged by
    // where it ends up, so "pages/../page.html" passes.
    const struct {
        QUrl url;
        bool ours;
    } cases[] = {
        {QUrl::fromLocalFile(app + "/page.html"), true},
        {QUrl(QUrl::fromLocalFile(app + "/pages/deep.html").toString() + "?lang=en#top"), true},
        {QUrl::fromLocalFile(app + "/pages/../page.html"), true},
        {QUrl::fromLocalFile(dir.path() + "/outside/link-in.html"), true}, // its real place is inside
        {QUrl::fromLocalFile(app + "/link-out.html"), false},              // its real place is outside
        {QUrl::fromLocalFile(app + "/../outside/x.html"), false},
        {QUrl::fromLocalFile(app + "/missing.html"), false},
        {QUrl::fromLocalFile(app), false},
        {QUrl::fromLocalFile(app + "x/page.html"), false},
        {QUrl("file:///etc/passwd"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.isOwnOrigin(c.url), c.ours) << c.url.toString().toStdString();
    // Without an application folder given to the constructor no file address is ours, even for a
    // file that exists.
    EXPECT_FALSE(LocalAddressMap("http://www.maker.invalid/local/x.html").isOwnOrigin(QUrl::fromLocalFile(app + "/page.html")));
}

// Each test gets its own fixture object and so a fresh folder tree, which QTemporaryDir removes
// afterwards; files a test adds do not reach the others.
class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The root is a subfolder so that secret.txt can lie just above it: "../secret.txt" then
        // names a real file, and a refusal is not merely a missing file.
        root = dir.path() + "/template";
        put(root, "index.html", "<html>index</html>");
        put(root, "Brisvale/page.html", "<html>page</html>");
        put(root, "app.js", "var a;");
        put(root, "app.js.map", "{}");
        put(root, "style.css", "body{}");
        put(root, "logo.png", "PNGDATA");
        put(root, "photo.jpg", "JPGDATA");
        put(root, "logo.PNG", "upper");
        put(root, "anim.gif", "GIFDATA");
        put(root, "empty.html", "");
        put(root, "empty.js", "");
        put(root, "empty.png", "");
        put(root, "my file.html", "spaced");
        put(dir.path(), "secret.txt", "secret");
        // The link's address looks like any page in the root; only following it to its target
        // shows that it leads outside.
        QFile::link(dir.path() + "/secret.txt", root + "/link.html");
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(LocalFiles, MimeTypesFollowTheAddress)
{
    struct Case {
        const char* relative;
        LocalReply::Status status;
        const char* mime;
        const char* file; // relative to the root
    };
    // The mime type comes from the whole address, query included, not from the file found.
    // "anim.gif?v=app.js" opens anim.gif but is typed as JavaScript, and "logo.png?x=1" ends in
    // "?x=1", so it falls back to text/html. An address ending in ".png" or ".jpg" gets an empty
    // mime type.
    const Case cases[] = {
        {"index.html", LocalReply::Serve, "text/html", "index.html"},
        {"Brisvale/page.html?lang=en", LocalReply::Serve, "text/html", "Brisvale/page.html"},
        {"app.js", LocalReply::Serve, "application/javascript", "app.js"},
        {"app.js?v=3", LocalReply::Serve, "application/javascript", "app.js"},
        {"app.js.map", LocalReply::Serve, "application/javascript", "app.js.map"},
        {"style.css", LocalReply::Serve, "text/css", "style.css"},
        {"logo.png", LocalReply::Serve, "", "logo.png"},
        {"photo.jpg", LocalReply::Serve, "", "photo.jpg"},
        {"logo.png?x=1", LocalReply::Serve, "text/html", "logo.png"},  // the last four characters decide
        {"logo.PNG", LocalReply::Serve, "text/html", "logo.PNG"},
        {"anim.gif", LocalReply::Serve, "image/gif", "anim.gif"},
        {"anim.gif?v=app.js", LocalReply::Serve, "application/javascript", "anim.gif"},
        {"empty.png", LocalReply::Serve, "", "empty.png"},              // images are sent even when empty
        {"my%20file.html", LocalReply::Serve, "text/html", "my file.html"},
        {"missing.html", LocalReply::NotFound, "", ""},
        {"empty.html", LocalReply::NotFound, "", ""},                   // an empty page is not served
        {"empty.js", LocalReply::NotFound, "", ""},
        {"Brisvale", LocalReply::NotFound, "", ""},                     // a folder
    };
    for (const Case& c : cases) {
        const LocalReply reply = resolveLocalFile(root, c.relative);
        EXPECT_EQ(reply.status, c.status) << c.relative;
        if (c.status == LocalReply::Serve) {
            EXPECT_EQ(reply.mimeType, QByteArray(c.mime)) << c.relative;
            // QFileInfo equality compares the files referred to, so a differently spelled path to
            // the same file still passes.
            EXPECT_EQ(QFileInfo(reply.filePath), QFileInfo(root + "/" + c.file)) << c.relative;
        }
    }
}

TEST_F(LocalFiles, NothingOutsideTheRootIsServed)
{
    // The escapes decode to path characters: "%2e" is a dot, "%2f" a slash, "%5c" a backslash and
    // "%00" a NUL. Checks made only on the encoded text would miss them.
    for (const char* relative :
         {"../secret.txt", "Brisvale/../../secret.txt", "..%2fsecret.txt", "%2e%2e/secret.txt", "%2E%2E%2Fsecret.txt",
          "..%5csecret.txt", "Brisvale/..%2f..%2fsecret.txt", "link.html", "%00index.html", "..", "%2e%2e"}) {
        const LocalReply reply = resolveLocalFile(root, relative);
        // Only "not served" is required; which other status comes back is left open.
        EXPECT_NE(reply.status, LocalReply::Serve) << relative;
    }
    // Without a root nothing is served at all.
    EXPECT_NE(resolveLocalFile(QString(), "index.html").status, LocalReply::Serve);
    // Inside the root, ".." that stays inside is refused as well: a page address never needs it.
    EXPECT_NE(resolveLocalFile(root, "Brisvale/../index.html").status, LocalReply::Serve);
}

TEST_F(LocalFiles, CustomSchemeImagesAreRebuiltFromFirstSegmentAndImageTail)
{
    const QImage red = [] {
        QImage img(6, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        return img;
    }();
    put(root, "Brisvale/image/pic.png", encoded(red, "PNG"));
    put(root, "Brisvale/image/pic.jpg", encoded(red, "JPG"));
    put(root, "Brisvale/image/pic.gif", encoded(red, "PNG")); // any readable image, named .gif
    put(root, "Brisvale/image/broken.png", "not an image");
    // A valid image just outside the root. If a path escaped, the calls below would return real
    // data instead of an empty array.
    put(dir.path(), "image/out.png", encoded(red, "PNG"));

    // The first segment and the tail from the last "/image": the middle is ignored.
    ImageReply png = resolveSchemeImage(root, "Brisvale/device/K1/image/pic.png?v=2");
    EXPECT_TRUE(png.handled);
    EXPECT_EQ(png.mimeType, "image/png");
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png.data, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(6, 4));

    // The address names ".png" somewhere, the file is a ".jpg": re-encoded as JPEG.
    ImageReply jpg = resolveSchemeImage(root, "Brisvale/x.png/image/pic.jpg");
    EXPECT_TRUE(jpg.handled);
    EXPECT_EQ(jpg.mimeType, "image/jpg");
    // FF D8 is the marker that opens every JPEG stream, so this proves the encoding and not just
    // the mime type.
    EXPECT_TRUE(jpg.data.startsWith("\xFF\xD8")) << "JPEG data";

    // Qt has no GIF writer: a GIF answer is an empty 200 response.
    ImageReply gif = resolveSchemeImage(root, "Brisvale/a.png/image/pic.gif");
    EXPECT_TRUE(gif.handled);
    EXPECT_EQ(gif.mimeType, "image/gif");
    EXPECT_TRUE(gif.data.isEmpty());

    // The same pic.jpg was served above; only the missing ".png" in the address makes the
    // difference.
    EXPECT_FALSE(resolveSchemeImage(root, "Brisvale/image/pic.jpg").handled); // no ".png": fails
    EXPECT_TRUE(resolveSchemeImage(root, "Brisvale/image/broken.png").data.isEmpty());
    EXPECT_TRUE(resolveSchemeImage(root, "Brisvale/image/missing.png").data.isEmpty());
    EXPECT_TRUE(resolveSchemeImage(root, "Brisvale/no-image-folder.png").data.isEmpty());
    // The first segment is ".." here, so plain joining would reach the real out.png above the
    // root.
    EXPECT_TRUE(resolveSchemeImage(root, "../image/out.png").data.isEmpty());
    EXPECT_TRUE(resolveSchemeImage(root, "..%2f/image/out.png").data.isEmpty());
    // The last "/image" starts the tail, so the dots in the middle vanish and the path becomes
    // Brisvale/image/out.png, which does not exist.
    EXPECT_TRUE(resolveSchemeImage(root, "Brisvale/x/image/../../../image/out.png").data.isEmpty());
}

TEST(ResponseDevice, HandsOutAllBytesInOrderInPiecesThenFalse)
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(static_cast<char>(i * 7));
    // The sizes cover single bytes, an uneven split (7 leaves a last piece of 6), one byte left
    // over, an exact fit and a buffer larger than the data.
    for (const qint64 chunk : {1, 7, 999, 1000, 4096}) {
        ResponseDevice device(data);
        EXPECT_EQ(device.size(), data.size());
        QByteArray collected;
        char buffer[4096];
        qint64 read = 0;
        // True means bytes were delivered, so the end needs a further call: with a chunk of 1000
        // the first call returns everything and the second returns false with read set to 0.
        while (device.readResponse(buffer, chunk, &read)) {
            EXPECT_GT(read, 0);
            EXPECT_LE(read, chunk);
            collected.append(buffer, static_cast<int>(read));
        }
        EXPECT_EQ(read, 0);
        EXPECT_EQ(collected, data) << chunk;
        // The end is lasting: asking again still gives false.
        EXPECT_FALSE(device.readResponse(buffer, chunk, &read));
    }
    // The engine reads through QIODevice: the same bytes come out.
    ResponseDevice device(data);
    QByteArray viaDevice;
    while (!device.atEnd())
        viaDevice += device.read(333);
    EXPECT_EQ(viaDevice, data);

    // Braces are needed, since with parentheses this line would declare a function.
    ResponseDevice empty{QByteArray()};
    char b[4];
    // Starts at 1 so that the zero checked below must have been written by readResponse.
    qint64 n = 1;
    EXPECT_FALSE(empty.readResponse(b, 4, &n));
    EXPECT_EQ(n, 0);
}

} // namespace
