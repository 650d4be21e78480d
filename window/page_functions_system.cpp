// Page functions for what a web page cannot do itself: command files, file dialogs, programs, addresses,
// local pages, the keyboard layout, the interface language and sounds.
#include "window/window.h"

#include "core/atomic_file.h"
#include "window/command_file.h"
#include "window/window_texts.h"
#include "window/path_policy.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_DECLARE_LOGGING_CATEGORY(windowLog)

namespace {
// The page's language codes by the primary language of the user's interface.
QString languageCode(QLocale::Language language)
{
    switch (language) {
    case QLocale::Chinese:
        return QStringLiteral("zh");
    case QLocale::German:
        return QStringLiteral("de");
    case QLocale::Spanish:
        return QStringLiteral("es");
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::Italian:
        return QStringLiteral("it");
    case QLocale::Japanese:
        return QStringLiteral("jp");
    default:
        return QStringLiteral("en");
    }
}
} // namespace

QString Window::documentsFolder() const
{
    return QDir::homePath() + QStringLiteral("/Documents");
}

void Window::pageSaveCommand(PageCall& call)
{
    const QString text = call.text(QStringLiteral("CommandString"));
    const QString path = m_services.dialogs->saveFileName(this, pageText(window_texts::saveCommandCaption),
                                                          documentsFolder(), pageText(window_texts::commandFilter));
    if (path.isEmpty())
        return;
    // Every write, the flush to disk and the rename are checked: a full disk keeps the old file and fails.
    if (!atomicfile::replaceFile(path, CommandFile::encode(text))) {
        call.failure(pageText(window_texts::saveCommandFailed));
        return;
    }
    call.success(pageText(window_texts::saveCommandSuccess));
}

void Window::pageLoadCommand(PageCall& call)
{
    const QString path = m_services.dialogs->openFileName(this, pageText(window_texts::loadCommandCaption),
                                                          documentsFolder(), pageText(window_texts::commandFilter));
    if (path.isEmpty())
        return;
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const auto text = CommandFile::decode(bytes);
    if (!text) {
        call.failure(pageText(window_texts::loadCommandFailed));
        return;
    }
    qCDebug(windowLog).noquote() << *text;
    call.success(*text);
}

// The chosen path, or Failure "doesn't select file" when the user cancelled.
void Window::answerChosenPath(PageCall& call, const QString& path)
{
    if (path.isEmpty())
        call.failure(pageText(window_texts::noFileSelected));
    else
        call.success(path);
}

void Window::pageSaveFileDialog(PageCall& call)
{
    answerChosenPath(call, m_services.dialogs->saveFileName(this, pageText(window_texts::saveDialogCaption),
                                                            documentsFolder(), pageText(window_texts::saveDialogFilter)));
}

void Window::pageOpenFileDialog(PageCall& call)
{
    answerChosenPath(call, m_services.dialogs->openFileName(this, pageText(window_texts::openDialogCaption),
                                                            documentsFolder(), pageText(window_texts::openDialogFilter)));
}

void Window::pageOpenFileDialogEx(PageCall& call)
{
    const QString path = m_services.dialogs->openFileName(this, pageText(window_texts::openDialogCaption), {}, {});
    if (!path.isEmpty())
        call.success(path);
}

// The program must lie inside the application folder; it starts with its own path as its one argument.
void Window::pageOpenExe(PageCall& call)
{
    const auto path = PathPolicy::resolveInside(appFolder(), call.text(QStringLiteral("EXEPath")));
    if (!path) {
        call.failure(pageText(window_texts::openExeFailed));
        return;
    }
    switch (m_services.desktop->startProgram(*path, {*path})) {
    case DesktopServices::StartResult::Started:
        call.success(pageText(window_texts::openExeRunning));
        break;
    case DesktopServices::StartResult::NotFound:
        call.failure(pageText(window_texts::openExeNotFound));
        break;
    case DesktopServices::StartResult::Failed:
        call.failure(pageText(window_texts::openExeFailed));
        break;
    }
}

// Only web and mail addresses go to the desktop's handler; anything else (files, programs, scripts) is refused.
void Window::pageOpenUrl(PageCall& call)
{
    const QUrl url(call.text(QStringLiteral("url")), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))) {
        call.failure(pageText(window_texts::openUrlFailed));
        return;
    }
    m_services.desktop->openUrl(url);
    call.success(pageText(window_texts::openUrlSuccess));
}

// A local page of the application folder in the main browser; a query or fragment is kept.
void Window::pageLoadurl(PageCall& call)
{
    const QString url = call.text(QStringLiteral("url"));
    const int suffixAt = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    const QString pathPart = suffixAt < 0 ? url : url.left(suffixAt);
    const auto path = PathPolicy::resolveInside(appFolder(), pathPart);
    if (!path)
        return;
    QUrl full = QUrl::fromLocalFile(*path);
    if (suffixAt >= 0)
        full = QUrl(full.toString(QUrl::FullyEncoded) + url.mid(suffixAt), QUrl::TolerantMode);
    browser().loadInMainBrowser(full);
}

void Window::pageSetIme(PageCall& call)
{
    m_services.desktop->activateKeyboardLayout(QStringLiteral("0x0409"));
    call.success(pageText(window_texts::setImeSuccess));
}

void Window::pageGetDefaultLanguage(PageCall& call)
{
    call.success(languageCode(m_services.desktop->userInterfaceLanguage()));
}

void Window::playAppFile(const QString& relativePath)
{
    const auto path = PathPolicy::resolveInside(appFolder(), relativePath);
    if (path)
        m_services.media->play(QUrl::fromLocalFile(*path));
}

void Window::pageOnlineMusic(PageCall&)
{
    playAppFile(QStringLiteral("online.wav"));
}

void Window::pageAlertMusic(PageCall&)
{
    playAppFile(QStringLiteral("alert.mp3"));
}

void Window::pageMediaPlay(PageCall& call)
{
    playAppFile(call.text(QStringLiteral("path")));
}

void Window::pageMediaStop(PageCall&)
{
    m_services.media->stop();
}
