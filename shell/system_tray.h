// The program's icon in the notification area with its two-item menu (show the window, end the program).
#pragma once

#include <QMenu>
#include <QPair>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QWidget;

class SystemTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    // The menu labels follow the "Language" setting of conf.ini in confFolder (the application folder when
    // empty), read at construction and again each time the menu opens, so a language the page sets applies
    // at once.
    explicit SystemTray(QWidget* parent = nullptr, const QString& confFolder = QString());
    ~SystemTray() override;

    QMenu* menu() const { return m_menu; }
    QAction* openAction() const { return m_openAction; }
    QAction* exitAction() const { return m_exitAction; }

    // The two labels for a "Language" value: {open, exit}.
    static QPair<QString, QString> menuLabels(const QString& language);

signals:
    void showWidget();
    void closeApp();

public slots:
    // Emits showWidget() only in tray mode "EnableTray".
    void doshowWidget();
    // Emits closeApp() always.
    void docloseApp();

private:
    void setupMenu(QWidget* parent);
    void connectActions();
    void relabel();

    QString m_confFolder;
    // The menu belongs to the parent widget, which may go first.
    QPointer<QMenu> m_menu;
    QAction* m_openAction = nullptr;
    QAction* m_exitAction = nullptr;
};
