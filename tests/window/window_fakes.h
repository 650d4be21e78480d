// Test doubles for the main window's services: a recording page callback, a recording browser host with its
// views, answerable file dialogs, and recording desktop, media and keyboard-capture services.
#pragma once

#include "core/browser_port.h"
#include "core/query_callback.h"
#include "tests/support/wait_for.h"
#include "window/window_services.h"

#include <QFileInfo>
#include <QTest>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

using testsupport::waitFor;

// What a page's callbacks received.
struct Reply {
    // PrintTo in window_fixture.h uses these values as indexes into its table of names, so a new
    // kind or another order has to be matched there.
    enum Kind { None, Success, Failure };
    Kind kind = None;
    // Stays -1 until a Failure stores its own code, so a plain success carries -1 too.
    int code = -1;
    QString text;
    int count = 0;  // number of answers given

    // The expected value for a comparison: with count 1 it matches only a callback that was
    // answered exactly once.
    static Reply success(const QString& text) { return {Success, -1, text, 1}; }
    // Expects error code 0. A failure reported with another code does not equal this value and
    // needs a Reply filled in by hand.
    static Reply failure(const QString& text) { return {Failure, 0, text, 1}; }
    static Reply none() { return {}; }
    bool operator==(const Reply& other) const
    {
        // The count takes part, so a callback that got the same success text twice holds count 2
        // and differs from success(text).
        return kind == other.kind && code == other.code && text == other.text && count == other.count;
    }
    bool operator!=(const Reply& other) const { return !(*this == other); }
};

// Keeps the latest kind and text but adds up the count, so a second answer shows even when it
// repeats the first.
class RecordingCallback : public QueryCallback {
public:
    void Success(const QString& response) override
    {
        reply.kind = Reply::Success;
        reply.text = response;
        ++reply.count;
    }
    void Failure(int errorCode, const QString& errorMessage) override
    {
        reply.kind = Reply::Failure;
        reply.code = errorCode;
        reply.text = errorMessage;
        ++reply.count;
    }
    Reply reply;
};

// A browser view as the main window sees it: a widget that emits page calls.
class FakeView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QList<QUrl> loads;
    bool popup = false;
signals:
    void jsMessage(const QString& request, const QueryCallbackPtr& callback);
};

// Stands in for the browser host by noting each call in a public member. Nothing is loaded or
// navigated, so a test reads the members to learn what the window asked for.
class FakeBrowserPort : public BrowserPort {
public:
    QWidget* createView(QWidget* parent, bool popup) override
    {
        // A parent widget, when given, owns the view. The list below only watches it and does not
        // keep it alive.
        auto* view = new FakeView(parent);
        view->popup = popup;
        views.append(view);
        return view;
    }
    void loadView(QWidget* view, const QUrl& url) override
    {
        // A widget that is not a FakeView is passed over without a record.
        if (auto* fake = qobject_cast<FakeView*>(view))
            fake->loads.append(url);
    }
    void connectPageCalls(QWidget* view, QObject* receiver, PageCallSlot slot) override
    {
        // The view has to be one that createView made. A test then emits jsMessage on it to play
        // the part of the page.
        QObject::connect(qobject_cast<FakeView*>(view), &FakeView::jsMessage, receiver, slot);
    }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    bool loadInMainBrowser(const QUrl& url) override
    {
        mainBrowserLoads.append(url);
        return true;
    }
    void setListener(QWidget* view) override { listener = view; }
    void setMainWindow(QWidget* window) override { mainWindowWidget = window; }
    QWidget* mainWindow() const override { return mainWindowWidget; }
    void setCurrentPage(const QString& page) override { currentPage = page; }
    void setStartupUrl(const QString& url) override { startupUrl = url; }
    void removePageBrowser(const QString& pageKey) override { removedPageKeys.append(pageKey); }
    void sendBrowserMsg(const QString& message, const QString& pageKey) override
    {
        // The message is the first of the pair and the page key the second.
        browserMessages.append({message, pageKey});
    }
    void sendDevicesChanged() override { ++devicesChanged; }

    // An entry turns null when its view is destroyed but stays in the list, so the size counts the
    // views ever created and indexes keep their meaning.
    QList<QPointer<FakeView>> views;
    QPointer<QWidget> listener;
    QPointer<QWidget> mainWindowWidget;
    QString currentPage;
    QString startupUrl;
    QStringList removedPageKeys;
    QList<QPair<QString, QString>> browserMessages;
    QList<QUrl> mainBrowserLoads;
    int backs = 0;
    int forwards = 0;
    int devicesChanged = 0;
};

// Both dialogs return the same preset answer at once, so a test sets it before it triggers the
// request.
class FakeFileDialogs : public FileDialogs {
public:
    struct Shown {
        bool save;
        QString caption;
        QString folder;
        QString filter;
    };
    QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override
    {
        // Noted before the answer is returned, so a cancelled dialog is recorded as well.
        shown.append({true, caption, folder, filter});
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override
    {
        shown.append({false, caption, folder, filter});
        return answer;
    }
    QString answer;  // empty: the user cancels
    QList<Shown> shown;
};

class FakeDesktop : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return true;
    }
    StartResult startProgram(const QString& program, const QStringList& arguments) override
    {
        // The program must exist on disk, so a test that expects a start first creates a file at
        // that path. A missing program gives NotFound and leaves no entry in started.
        if (!QFileInfo(program).isFile())
            return StartResult::NotFound;
        // Recorded whatever startResult says: an entry here means the start was attempted, not
        // that it succeeded.
        started.append({program, arguments});
        return startResult;
    }
    void activateKeyboardLayout(const QString& layout) override { layouts.append(layout); }
    QLocale::Language userInterfaceLanguage() const override { return language; }

    QList<QUrl> openedUrls;
    QList<QPair<QString, QStringList>> started;
    StartResult startResult = StartResult::Started;
    QStringList layouts;
    QLocale::Language language = QLocale::English;
};

class FakeMedia : public MediaOutput {
public:
    void play(const QUrl& file) override { played.append(file); }
    void stop() override { ++stops; }
    QList<QUrl> played;
    int stops = 0;
};

// Counts installs and removes separately, so a test can check that the calls are balanced.
class FakeKeyboardCapture : public KeyboardCapture {
public:
    bool install() override
    {
        // A refused attempt is counted too: with refuse set, one call leaves installs at 1 and
        // returns false.
        ++installs;
        return !refuse;
    }
    QString remove() override
    {
        ++removes;
        return {};
    }
    int installs = 0;
    int removes = 0;
    bool refuse = false;  // answer as a capture the system refused
};
