// The tray icon: menu set-up by language, and the signals its items raise.
#include "shell/system_tray.h"

#include "core/conf_ini.h"
#include "core/process_state.h"
#include "shell/shell_texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPair>

// Shows a tray icon with a two-item menu and turns clicks on the items into signals for the rest
// of the program. The folder must be set first, because building the menu already reads the
// language from it, and the menu and actions must exist before they are connected. Labels are read
// again whenever the menu is about to show.
SystemTray::SystemTray(QWidget* parent, const QString& confFolder)
    : QSystemTrayIcon(parent)
    , m_confFolder(confFolder.isEmpty() ? QCoreApplication::applicationDirPath() : confFolder)
{
    setupMenu(parent);
    connectActions();
}

SystemTray::~SystemTray()
{
    // If the parent widget has already deleted the menu, the QPointer is null and this delete does
    // nothing.
    delete m_menu;
    delete m_openAction;
    delete m_exitAction;
}

QPair<QString, QString> SystemTray::menuLabels(const QString& language)
{
    // The match is exact, so an empty value or "EN" gives the Chinese labels.
    if (language == QLatin1String("en"))
        return {QString::fromUtf8(shell_texts::openEnglish), QString::fromUtf8(shell_texts::exitEnglish)};
    return {QString::fromUtf8(shell_texts::openChinese), QString::fromUtf8(shell_texts::exitChinese)};
}

void SystemTray::setupMenu(QWidget* parent)
{
    setIcon(QIcon(QString::fromLatin1(shell_texts::trayIcon)));
    m_menu = new QMenu(parent);
    setContextMenu(m_menu);
    setVisible(true);

    m_openAction = new QAction(this);
    m_exitAction = new QAction(this);
    relabel();

    m_menu->addAction(m_openAction);
    m_menu->addSeparator();
    m_menu->addAction(m_exitAction);
    setContextMenu(m_menu);
    setToolTip(QString::fromUtf8(shell_texts::trayToolTip));
}

void SystemTray::connectActions()
{
    connect(m_openAction, &QAction::triggered, this, &SystemTray::doshowWidget);
    connect(m_exitAction, &QAction::triggered, this, &SystemTray::docloseApp);
    connect(m_menu, &QMenu::aboutToShow, this, &SystemTray::relabel);
}

void SystemTray::relabel()
{
    const auto labels = menuLabels(ConfIni(m_confFolder).value(QStringLiteral("Language")));
    m_openAction->setText(labels.first);
    m_exitAction->setText(labels.second);
}

void SystemTray::doshowWidget()
{
    // The mode is checked at each click; in another mode the click has no effect.
    if (trayMode() == QLatin1String(shell_texts::enableTray))
        emit showWidget();
}

void SystemTray::docloseApp()
{
    emit closeApp();
}
