// Page functions on files: built-in resources, conf.ini, the page XML files and their cache.
#include "window/window.h"

#include "core/conf_ini.h"
#include "window/path_policy.h"
#include "window/window_texts.h"
#include "window/xml_query.h"

#include <QFile>

namespace {
// Answers page requests for stored text and settings. A file path from the page is resolved inside
// the application folder, and the resolved path is the key into m_fileCache; reads and
// modifications share that cache, so a read returns the text last stored. The ":/drive/" resources
// and ConfIni bypass it. The resource readers reply with success even when the text is empty, and
// pageSavexml can end without a reply.
const QString editionTableResource = QStringLiteral(":/file/confxml");

QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

void Window::pageGetLocalConf(PageCall& call)
{
    // An unknown name yields the empty text as a success, because resourceText returns an empty
    // string when the resource cannot be opened.
    call.success(resourceText(QStringLiteral(":/drive/") + call.text(QStringLiteral("Name"))));
}

void Window::pageGetVirtualDevice(PageCall& call)
{
    call.success(resourceText(QStringLiteral(":/drive/Virtual")));
}

void Window::pageReadConf(PageCall& call)
{
    const QString value = ConfIni(appFolder()).value(call.text(QStringLiteral("KeyName")));
    // An empty value counts as missing, so the page never receives an empty success here.
    if (value.isEmpty())
        call.failure(pageText(window_texts::readConfMissing));
    else
        call.success(value);
}

void Window::pageWriteConf(PageCall& call)
{
    if (ConfIni(appFolder()).setValue(call.text(QStringLiteral("KeyName")), call.text(QStringLiteral("WriteData"))))
        call.success(pageText(window_texts::writeConfSuccess));
    else
        call.failure(pageText(window_texts::writeConfFailed));
}

void Window::pageReadFileToStr(PageCall& call)
{
    const QString filePath = call.text(QStringLiteral("FilePath"));
    QString path = editionTableResource;
    // Any path containing "conf.xml", such as "/file/conf.xml", reads the built-in table instead.
    // It skips the folder check because a resource path does not lie in the application folder.
    if (!filePath.contains(QLatin1String("conf.xml"))) {
        const auto resolved = PathPolicy::resolveInside(appFolder(), filePath);
        if (!resolved) {
            call.failure(pageText(window_texts::readFileFailed));
            return;
        }
        path = *resolved;
    }
    // The result is not needed: a file that could not be read has no cached text, and the query
    // then runs on an empty string.
    m_fileCache.cacheFile(path);
    const auto selected =
        XmlQuery::select(m_fileCache.text(path).value_or(QString()), call.text(QStringLiteral("Xpath")));
    if (selected)
        call.success(*selected);
    else
        call.failure(pageText(window_texts::readFileFailed));
}

void Window::pageModifyFileFromStr(PageCall& call)
{
    const auto path = PathPolicy::resolveInside(appFolder(), call.text(QStringLiteral("FilePath")));
    const auto stored = XmlQuery::storedForm(call.text(QStringLiteral("ContentStr")));
    // The order matters: store runs only when both the path and the content were accepted, so a
    // refused request leaves cache and disk untouched.
    if (!path || !stored || !m_fileCache.store(*path, *stored)) {
        call.failure(pageText(window_texts::modifyFileFailed));
        return;
    }
    call.success(pageText(window_texts::modifyFileSuccess));
}

void Window::pageSavexml(PageCall& call)
{
    // Written also covers the case that files are cached but none is dirty. With nothing cached or
    // a failed write the call stays unanswered.
    if (m_fileCache.flush() == PageFileCache::FlushResult::Written)
        call.success(pageText(window_texts::saveXmlSuccess));
}
