// The desktop services of this machine.
#include "window/desktop_services.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

bool SystemDesktopServices::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

DesktopServices::StartResult SystemDesktopServices::startProgram(const QString& program,
                                                                 const QStringList& arguments)
{
    const QFileInfo info(program);
    if (!info.exists() || info.isDir())
        return StartResult::NotFound;
    // A program that cannot be executed failed to start, like a missing one.
    return QProcess::startDetached(program, arguments) ? StartResult::Started : StartResult::NotFound;
}

void SystemDesktopServices::activateKeyboardLayout(const QString& /*layout*/)
{
}

QLocale::Language SystemDesktopServices::userInterfaceLanguage() const
{
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QLocale::system().language() : QLocale(languages.first()).language();
}
