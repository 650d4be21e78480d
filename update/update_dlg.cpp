// The update dialog; see update_dlg.h.
#include "update/update_dlg.h"

#include "core/app_log.h"
#include "core/process_state.h"
#include "update/updater_command_line.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QWindow>

// Builds a frameless dialog in code and hands the user's choice on to an external updater. The
// constructor registers the resources before it builds the widgets that use them; setInfo then
// stores the reply that updaterArguments turns into a command line. Closing only rejects the
// dialog, while ExecUpdater starts the detached process first and calls the close callback only
// once that has succeeded. The mouse handlers share the drag state and stand in for the title bar
// the window lacks.
static void initUpdateDialogResources()
{
    // The macro declares an external function, so it has to be expanded outside any namespace;
    // moving this helper into the anonymous one below would break the link.
    Q_INIT_RESOURCE(update_dlg);
}

namespace {

// In English: "remind me next time" and, below, "start upgrade".
const QString kRemindLaterText = QStringLiteral("下次提醒");
const QString kStartUpgradeText = QStringLiteral("开始升级");

QString dialogStyleSheet()
{
    // Without the resource the result is empty and the dialog appears unstyled.
    QFile file(QStringLiteral(":/qss/update_dlg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

updateDlg::updateDlg(const QString& numberText, const QString& descriptionText, QWidget* parent)
    : QDialog(parent)
{
    initUpdateDialogResources();
    init();
    setupUi(numberText, descriptionText);
}

void updateDlg::setupUi(const QString& numberText, const QString& descriptionText)
{
    setObjectName(QStringLiteral("updateDlg"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/quenmar/icon.png")));
    setFixedSize(kWidth, kHeight);
    setStyleSheet(dialogStyleSheet());

    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("btn_closeSetuper"));
    m_closeButton->move(350, 5);
    m_closeButton->setFixedSize(15, 15);
    connect(m_closeButton, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

    // The number comes from the network: shown as plain text, never as markup.
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lb_text"));
    m_label->setGeometry(10, 110, 140, 20);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_label->setText(numberText);

    m_stack = new QStackedWidget(this);
    m_stack->move(10, 50);
    m_stack->setFixedSize(355, 284);
    m_stack->setContentsMargins(0, 0, 0, 0);
    setupPages(descriptionText);
    m_stack->addWidget(m_page);
}

void updateDlg::setupPages(const QString& descriptionText)
{
    auto* page = new QFrame;
    page->setObjectName(QStringLiteral("pageFirst"));
    page->setFixedSize(580, 310);
    page->setContentsMargins(0, 0, 0, 0);
    m_page = page;

    m_textEdit = new QTextEdit(page);
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->move(2, 100);
    m_textEdit->setFixedSize(345, 100);
    m_textEdit->setReadOnly(true);
    m_textEdit->setAcceptRichText(false);
    m_textEdit->setPlainText(descriptionText);
    // Block formats belong to existing paragraphs, so the margin is merged after the text is set;
    // a text of two lines becomes two blocks with 10 below each.
    QTextCursor cursor(m_textEdit->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat paragraph;
    paragraph.setBottomMargin(kParagraphBottomMargin);
    cursor.mergeBlockFormat(paragraph);

    m_cancelButton = new QPushButton(kRemindLaterText, page);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Positions here are relative to the page: with the stack at (10, 50), this button lands at
    // (165, 260) in the dialog.
    m_cancelButton->move(155, 210);
    connect(m_cancelButton, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);

    m_uninstallButton = new QPushButton(kStartUpgradeText, page);
    m_uninstallButton->setObjectName(QStringLiteral("uninstallButton"));
    m_uninstallButton->move(260, 210);
    connect(m_uninstallButton, &QPushButton::clicked, this, &updateDlg::ExecUpdater);
}

// Must be called before the upgrade button is used, or the updater gets empty values.
void updateDlg::setInfo(const QJsonObject& ret, const QString& versionText)
{
    m_ret = ret;
    m_versionText = versionText;
}

QStringList updateDlg::updaterArguments() const
{
    // A member that is missing or not a string becomes an empty value; its switch is still passed.
    return UpdaterCommandLine::prompted(m_ret.value(QStringLiteral("package")).toString(),
                                        m_ret.value(QStringLiteral("deployment")).toString(), m_versionText);
}

void updateDlg::on_btn_closeSetuper_clicked()
{
    reject();
}

void updateDlg::ExecUpdater()
{
    const QStringList arguments = updaterArguments();
    qDebug().noquote() << m_versionText;
    // No separator is added here, so updaterDirectory has to end with one.
    const QString program = updaterDirectory() + QStringLiteral("Updater.exe");
    const QString nativeProgram = QDir::toNativeSeparators(program);
    const QString workingFolder = QDir::toNativeSeparators(appDirectory());
    APP_LOG(QStringLiteral("Application Info: executing %1 %2").arg(program, UpdaterCommandLine::joined(arguments)));

    QProcess process;
    process.setProgram(nativeProgram);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // Detached, the updater outlives both this local QProcess and the program.
    if (!process.startDetached()) {
        // Without a running updater the program stays: quitting would leave the user with nothing.
        APP_LOG(QStringLiteral("Application Error: failed to execute %1, working directory: '%2', result: %3 (%4)")
                    .arg(nativeProgram, workingFolder)
                    .arg(static_cast<int>(process.error()))
                    .arg(process.errorString()));
        return;
    }
    // Reached only after a successful start; without a callback the dialog just closes.
    if (m_closeApplication)
        m_closeApplication();
    accept();
}

void updateDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/image/bg_update")));
}

bool updateDlg::isDragArea(const QPoint& pos) const
{
    // childAt gives the innermost widget, so buttons and the text box do not drag, while bare page
    // area does.
    const QWidget* child = childAt(pos);
    return !child || child == m_stack->currentWidget();
}

void updateDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isDragArea(event->pos())) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    // The window system moves the window when it can; otherwise the dialog follows the pointer itself.
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    m_dragging = true;
    // Example: a press at (520, 330) with the window at (500, 300) keeps the offset (20, 30); at
    // (600, 400) the window then moves to (580, 370).
    m_dragOffset = event->globalPos() - frameGeometry().topLeft();
}

void updateDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is checked too, so a missed release does not leave the window stuck to the
    // pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void updateDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
