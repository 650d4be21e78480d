// The pop-up window: its view, its activation rule and its address normalisation.
#include "shell/pop_widget.h"

#include "core/browser_port.h"

#include <QDir>
#include <QEvent>
#include <QResizeEvent>
#include <QUrl>

// Fills a frameless dialog with one browser view and points the browser port at the pop-up that
// was activated last. The constructor loads the page and registers the window at once; later
// activations arrive through the filter the widget installs on itself. The view is held by a
// QPointer and tested before resizing or deletion, since it may be gone already.
PopWidget::PopWidget(const QString& url, int width, int height, BrowserPort& browser, QWidget* parent)
    : QWidget(parent), m_url(url), m_width(width), m_height(height), m_browser(browser)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(width, height);

    m_view = m_browser.createView(this, false);
    if (m_view) {
        m_view->resize(width, height);
        m_browser.loadView(m_view, QUrl(url, QUrl::TolerantMode));
        m_view->setFocus();
    }
    installEventFilter(this);
    m_browser.setMainWindow(this);
    m_normalisedUrl = normaliseUrl(url);
}

PopWidget::~PopWidget()
{
    if (m_view)
        m_view->deleteLater();
    m_view = nullptr;
}

QString PopWidget::normaliseUrl(const QString& url)
{
    // QDir puts the current folder before a relative path and folds "//" into "/"; the steps below
    // undo both for http addresses.
    QString normalised = QDir(url).absolutePath();
    const int http = normalised.indexOf(QLatin1String("http"));
    if (http >= 0) {
        normalised = normalised.mid(http);
        normalised.replace(QLatin1String("http:/"), QLatin1String("http://"));
    }
    return normalised;
}

bool PopWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::WindowActivate) {
        m_browser.setListener(m_view);
        m_browser.setMainWindow(this);
        emit activated(this);
        // True ends the event here, so QWidget's own handling of it does not run.
        return true;
    }
    return false;
}

void PopWidget::resizeEvent(QResizeEvent* event)
{
    if (m_view)
        m_view->resize(event->size());
    QWidget::resizeEvent(event);
}
