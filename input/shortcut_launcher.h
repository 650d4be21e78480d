// The programs and items a "shortcut" command opens. Only web and mail addresses, folders and plain
// documents are opened with the desktop's handler; programs start from a short list, never through a shell.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    // The full path of a program found in PATH, or empty text.
    virtual QString findProgram(const QString& name) = 0;
};

// QDesktopServices, QProcess::startDetached and QStandardPaths::findExecutable.
class SystemProgramStarter : public ProgramStarter {
public:
    bool openUrl(const QUrl& url) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    QString findProgram(const QString& name) override;
};

class ShortcutLauncher {
public:
    explicit ShortcutLauncher(std::shared_ptr<ProgramStarter> starter);

    struct Action {
        enum class Kind { None, OpenUrl, StartProgram };
        Kind kind = Kind::None;
        QUrl url;
        QString program;
    };
    // What a shortcut word leads to, without doing it.
    Action resolve(const QString& word) const;
    // Does it; false when there was nothing to do or it failed.
    bool run(const QString& word);

    // The programs tried, in order, for the calculator, the text editor and the colour tool.
    static QStringList candidates(const QString& word);

private:
    static QUrl openableItem(const QString& text);

    std::shared_ptr<ProgramStarter> m_starter;
};
