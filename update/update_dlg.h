// The update dialog: the update's number and description, "下次提醒" to close it and "开始升级" to start the
// updater and quit. Frameless; dragged by its background.
#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QPoint>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

class updateDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 375;
    static constexpr int kHeight = 304;
    static constexpr int kParagraphBottomMargin = 10;

    // numberText goes to the label, descriptionText (plain text) to the text box.
    updateDlg(const QString& numberText, const QString& descriptionText, QWidget* parent = nullptr);

    // The update reply's "ret" member and the firmware version text of the check.
    void setInfo(const QJsonObject& ret, const QString& versionText);
    // Called once the updater has started (writes the page's files and quits the program).
    void setCloseApplication(std::function<void()> closeApplication)
    {
        m_closeApplication = std::move(closeApplication);
    }

    // The updater's arguments for the current reply.
    QStringList updaterArguments() const;

public slots:
    void on_btn_closeSetuper_clicked();
    // Starts "Updater.exe" of the updater folder; quits the program when it started, stays otherwise.
    void ExecUpdater();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void init() {}
    void setupUi(const QString& numberText, const QString& descriptionText);
    void setupPages(const QString& descriptionText);
    // True when a press at pos (dialog coordinates) should move the window: the background or the empty
    // parts of the page.
    bool isDragArea(const QPoint& pos) const;

    QPushButton* m_closeButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_label = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_uninstallButton = nullptr;

    QJsonObject m_ret;
    QString m_versionText;
    std::function<void()> m_closeApplication;

    // Moving by hand where the window system offers no move of its own.
    bool m_dragging = false;
    QPoint m_dragOffset;
};
