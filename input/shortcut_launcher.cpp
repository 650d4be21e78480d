// Shortcut words to programs and addresses. The page's map can name any text here, so an item is opened only
// when opening it cannot start a program: http, https and mailto addresses, folders, and existing regular
// files that are neither executable nor desktop entries.
#include "input/shortcut_launcher.h"

#include "input/input_texts.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

// Turns a shortcut word into at most one action and carries it out. run() acts on the decision of
// resolve(), which tries the mail word first, then the program lists of candidates(), and only
// then reads the word as an address or local path through openableItem(). PATH lookups, launches
// and URL opening go through the injected starter, so resolve() itself starts and opens nothing.
Q_LOGGING_CATEGORY(shortcutLog, "quenmar.input.shortcut", QtInfoMsg)

bool SystemProgramStarter::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool SystemProgramStarter::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

QString SystemProgramStarter::findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

ShortcutLauncher::ShortcutLauncher(std::shared_ptr<ProgramStarter> starter) : m_starter(std::move(starter)) {}

QStringList ShortcutLauncher::candidates(const QString& word)
{
    using namespace input_texts;
    if (word == QLatin1String(shortcutCalculator))
        return {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"};
    if (word == QLatin1String(shortcutNotepad))
        return {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed", "leafpad", "xedit"};
    if (word == QLatin1String(shortcutColours))
        return {"gcolor3", "kcolorchooser", "gpick", "gcolor2"};
    // An empty list tells resolve() that the word names no tool, so it goes on to read it as an
    // address or path.
    return {};
}

QUrl ShortcutLauncher::openableItem(const QString& text)
{
    const QUrl address(text, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && (scheme == "http" || scheme == "https") && !address.host().isEmpty())
        return address;
    if (address.isValid() && scheme == "mailto")
        return address;

    // Anything else names a local item, as "file:///" followed by the text would.
    QString path = scheme == "file" ? address.toLocalFile() : text;
    if (path.isEmpty())
        return {};
    // Relative text is anchored at the root, not at the working directory: "home/a.txt" becomes
    // "/home/a.txt".
    if (!path.startsWith('/'))
        path.prepend('/');
    const QFileInfo item(path);
    if (!item.exists())
        return {};
    // Symbolic links are resolved before the checks, and the resolved path is what gets returned.
    // A link "notes.txt" that points to a script is therefore judged as the script.
    const QFileInfo target(item.canonicalFilePath());
    if (target.isDir())
        return QUrl::fromLocalFile(target.filePath());
    // Sockets, pipes and devices fail both isDir() and isFile(), so they are refused as well.
    if (target.isFile() && !target.isExecutable() && target.suffix().compare("desktop", Qt::CaseInsensitive) != 0)
        return QUrl::fromLocalFile(target.filePath());
    return {};
}

ShortcutLauncher::Action ShortcutLauncher::resolve(const QString& word) const
{
    Action action;
    if (word == QLatin1String(input_texts::shortcutMail)) {
        action.kind = Action::Kind::OpenUrl;
        action.url = QUrl(QStringLiteral("mailto:"));
        return action;
    }
    const QStringList programs = candidates(word);
    if (!programs.isEmpty()) {
        for (const QString& program : programs) {
            const QString path = m_starter ? m_starter->findProgram(program) : QString();
            if (!path.isEmpty()) {
                action.kind = Action::Kind::StartProgram;
                action.program = path;
                return action;
            }
        }
        // A tool word with no installed program ends here as None and is not retried as a path.
        return action;
    }
    action.url = openableItem(word);
    // The empty QUrl of a refused item leaves the kind at None.
    if (action.url.isValid() && !action.url.isEmpty())
        action.kind = Action::Kind::OpenUrl;
    return action;
}

bool ShortcutLauncher::run(const QString& word)
{
    const Action action = resolve(word);
    switch (action.kind) {
    case Action::Kind::OpenUrl:
        return m_starter && m_starter->openUrl(action.url);
    case Action::Kind::StartProgram:
        return m_starter && m_starter->startDetached(action.program, {});
    case Action::Kind::None:
        break;
    }
    // Only None reaches this log line; a starter that fails returns false above without one.
    qCInfo(shortcutLog).noquote() << "shortcut not opened:" << word;
    return false;
}
