// A frameless dialog window with its own browser view for a page the main page opens; while it is the active
// window, page calls and page events go to its view.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class BrowserPort;

class PopWidget : public QWidget {
    Q_OBJECT
public:
    PopWidget(const QString& url, int width, int height, BrowserPort& browser, QWidget* parent = nullptr);
    ~PopWidget() override;

    QWidget* view() const { return m_view; }
    QString url() const { return m_url; }
    // The page address as the browser host files the pop-up's browser (see normaliseUrl).
    QString normalisedUrl() const { return m_normalisedUrl; }

    // The address taken as a folder path, made absolute and clean, then cut to begin at its first "http" with
    // "http:/" widened to "http://": an ordinary http address comes back unchanged, an https one keeps a
    // single "/" after its colon.
    static QString normaliseUrl(const QString& url);

signals:
    // Raised when the pop-up becomes the active window; the main window makes it the current pop-up.
    void activated(PopWidget* popup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_normalisedUrl;
    QString m_url;
    int m_width;
    int m_height;
    BrowserPort& m_browser;
    QPointer<QWidget> m_view;
};
