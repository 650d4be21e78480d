// What the page functions ask of the desktop: open an address, start a program, switch the keyboard layout
// and tell the user's interface language.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

class DesktopServices {
public:
    // Started: the program runs. NotFound: it could not be started at all (missing, a folder, not a program,
    // no permission), which the page hears as "file not found". Failed: any other error.
    enum class StartResult { Started, NotFound, Failed };

    virtual ~DesktopServices() = default;
    // Opens the address with the user's default handler.
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts a program with an argument list (never through a shell); it runs on after the call.
    virtual StartResult startProgram(const QString& program, const QStringList& arguments) = 0;
    // Activates the keyboard layout with the given identifier for the program.
    virtual void activateKeyboardLayout(const QString& layout) = 0;
    // The language of the user's interface.
    virtual QLocale::Language userInterfaceLanguage() const = 0;
};

// The desktop of this machine: QDesktopServices, QProcess::startDetached and the locale's interface languages.
// startDetached returns only once the program has been executed, so a started program is already running.
// Keyboard layouts belong to the whole desktop session here, so activateKeyboardLayout changes nothing.
class SystemDesktopServices : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override;
    StartResult startProgram(const QString& program, const QStringList& arguments) override;
    void activateKeyboardLayout(const QString& layout) override;
    QLocale::Language userInterfaceLanguage() const override;
};
