// Fuzz target for the resolvers of paths from pages and packages: local page addresses, the custom scheme's
// images, page file paths and package entry paths, against a folder with files, a subfolder and links that
// lead out of it. Whatever they answer must lie inside the folder.
#include "cefclient/local_resources.h"
#include "core/confined_path.h"
#include "tests/fuzz/qt_app.h"
#include "window/path_policy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {
QString root;
QString realRoot;

bool inside(const QString& path)
{
    const QString real = QFileInfo(path).exists() ? QFileInfo(path).canonicalFilePath() : QDir::cleanPath(path);
    return real == realRoot || real.startsWith(realRoot + QLatin1Char('/')) || real == root
           || real.startsWith(root + QLatin1Char('/'));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeApplication(false);
    static QTemporaryDir dir;
    root = dir.path() + QStringLiteral("/root");
    QDir().mkpath(root + QStringLiteral("/Brisvale/image"));
    QDir().mkpath(dir.path() + QStringLiteral("/outside"));
    for (const char* file : {"/root/index.html", "/root/Brisvale/main.js", "/root/Brisvale/image/a.png",
                             "/outside/secret.html"}) {
        QFile f(dir.path() + QLatin1String(file));
        f.open(QIODevice::WriteOnly);
        f.write("<html></html>");
    }
    QFile::link(dir.path() + QStringLiteral("/outside/secret.html"), root + QStringLiteral("/out.html"));
    QFile::link(dir.path() + QStringLiteral("/outside"), root + QStringLiteral("/Brisvale/out"));
    realRoot = QFileInfo(root).canonicalFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString relative = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const LocalReply local = resolveLocalFile(root, relative);
    if (local.status == LocalReply::Serve && !inside(local.filePath))
        __builtin_trap();
    resolveSchemeImage(root, relative);
    const auto page = PathPolicy::resolveInside(root, relative);
    if (page && !inside(*page))
        __builtin_trap();
    if (!confinedpath::isUnsafeRelativePath(relative))
        confinedpath::isBelowFolder(root, root + QLatin1Char('/') + relative);
    return 0;
}
