// The main window and hub of the program: the main page view, the page call dispatcher and its page
// functions, the page file cache, the tray icon, the pop-up views and the device notices to the page.
#pragma once

#include "core/query_callback.h"
#include "input/vmulti_client.h"
#include "shell/pop_widget.h"
#include "shell/ps_main_window.h"
#include "shell/system_tray.h"
#include "window/page_call.h"
#include "window/page_file_cache.h"
#include "window/page_key_trail.h"
#include "window/window_services.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <vector>

class DEVICE_FILTER;
class QThread;
class commandExec;
struct CommandTask;

class Window : public PsMainWindow {
    Q_OBJECT
public:
    // The window of the running program, on the standard services.
    explicit Window(QWidget* parent = nullptr);
    // The window on the given services (parts left empty get their standard form).
    explicit Window(WindowServices services, QWidget* parent = nullptr);
    ~Window() override;

    // ---- page calls
    using PageHandler = std::function<void(PageCall&)>;
    // The function names in their order of comparison.
    static QStringList pageFunctionNames();
    // The names whose work lives in other subsystems and is wired in with setPageFunction.
    static QStringList wiredPageFunctionNames();
    // Wires the handler of one of wiredPageFunctionNames(); false for any other name. Until a name is wired,
    // its calls are checked for their arguments and then left unanswered.
    bool setPageFunction(const QString& name, PageHandler handler);

    static void replySuccess(const QueryCallbackPtr& callback, const QString& text);
    static void replyFailure(const QueryCallbackPtr& callback, int code, const QString& text);
    // Keeps a callback that a later setting-write result answers (SlocallbackReasult), oldest first.
    void keepPendingCallback(const QueryCallbackPtr& callback);
    const QList<QueryCallbackPtr>& pendingCallbacks() const { return m_pendingCallbacks; }

    // ---- page files
    PageFileCache& fileCache() { return m_fileCache; }
    const CachedFileSource& cachedFileSource() const { return m_fileCache; }
    void cacheFile(const QString& path) { m_fileCache.cacheFile(path); }
    QMap<QString, QString> cachedFiles() const { return m_fileCache.cachedFiles(); }
    // Writes every changed page file; answers false when one of them could not be written.
    bool flushFiles();

    // ---- shell
    void createTray();
    SystemTray* tray() const { return m_tray; }
    void showTrayMessage(const QString& text);
    void setCurrentPopup(PopWidget* popup);
    PopWidget* currentPopup() const { return m_currentPopup; }
    QMap<QString, PopWidget*> popups() const;
    QWidget* mainView() const { return m_mainView; }
    QRect savedGeometry() const { return m_savedGeometry; }
    // The region code of a point relative to the window's top-left corner (1: inside; 5..12: the borders
    // and corners from the top clockwise).
    int hitTest(const QPoint& point) const;

    QString appFolder() const { return m_services.appFolder; }
    BrowserPort& browser() const { return *m_services.browser; }

    // ---- devices
    enum class DeviceNotice { Arrival, RemovePending, RemoveComplete };
    // A USB device interface arrived or left: the main page hears "devicesChanged" 500 ms later.
    void deviceInterfaceNotice(DeviceNotice notice);
    QMap<QString, QJsonObject> deviceMap() const { return m_deviceMap; }

    // ---- downloads and firmware updates (window_downloads.cpp)
    // Files a page download as the window's child; it leaves the list when it is deleted.
    void addDownload(QObject* download);
    QList<QObject*> downloads() const;
    // Sends "onUpdateFirmware" with one text to the page.
    void setFirmwareEventSender(std::function<void(const QString&)> sender);
    // The firmware update hook, or "onUpdateFirmware" "updatefailed" when none is wired.
    void startFirmwareUpdate(const QString& imagePath, bool noBin, bool afterDownload);
    // ---- frameless window (window_frameless.cpp)
    // The frameless flags and the minimum size; before the native window is made.
    void initFrameless();
    // The first show, or minimised and hidden for a start with "-autostart".
    void initGeometry(bool startHidden);
    // ---- button remapping and macros (window_input.cpp)
public:
    // Replaces a running button filter and its command player with a new filter on a thread of its own.
    void startDeviceFilter();
    // On the filter's thread: hands a task to the command player, made on first use.
    void runCommands(const CommandTask& task);
    void stopMacroOutput();
    // The page's map to the button filter; false when there is no filter.
    bool refreshVirtualDrive(const QString& virtualStr);
    bool hasDeviceFilter() const { return m_deviceFilter != nullptr; }

public slots:
    void onTaskFinished(pvmulti_client m_vmultia);

private:
    // Stops the command player and the button filter and joins their threads.
    void stopInputThreads();
    void stopCommandPlayer();

    QMutex m_commandMutex;
    QThread* m_commandThread = nullptr;
    commandExec* m_commandPlayer = nullptr;
    QThread* m_filterThread = nullptr;
    DEVICE_FILTER* m_deviceFilter = nullptr;

signals:
    void StopVCMDOutput(bool stop);
    void SigWriteDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                        QString PlayCount, QString PlayDelay, QString PlayManner);

public slots:
    void onJsMessage(const QString& name, const QueryCallbackPtr& callbackPtr);
    void dofunc(const QString& funcname, const QVariantMap& args, const QueryCallbackPtr& callbackPtr);

    void LoginWindow();
    void quitApp();
    void onSystemtrayActive(QSystemTrayIcon::ActivationReason reason);
    void onshowWidget();
    void oncloseApp();
    bool GetVirtualDeviceStatus() const { return m_virtualDeviceConnected; }
    void connectVMulti();
    void disconnectVMulti();
    void SlocallbackReasult(bool ok);
    void GetDeviceList();
    // A firmware download has landed: update from the firmware path ("update.bin" in the application folder).
    void slot_downBinFinish();

protected:
    bool event(QEvent* event) override;
    // The periodic keep-alive write to every address-written device in the device map.
    void keepAlivePass();
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    using Handler = void (Window::*)(PageCall&);
    struct PageFunction {
        const char* name;
        std::vector<const char*> required;  // members that must be present
        std::vector<const char*> nonEmpty;  // members whose text must not be empty
        Handler handler;
    };
    static const std::vector<PageFunction>& pageFunctions();

    void initDevices();
    QString templateRoot(const ClientConfig& config) const;
    bool windowCommand(const QString& request);
    // Makes page the current page key, to which the page events of the current page go.
    void setPageKey(const QString& page);
    QWidget* targetWindow() const;
    QString documentsFolder() const;

    // Files, XML and settings.
    void pageGetLocalConf(PageCall& call);
    void pageGetVirtualDevice(PageCall& call);
    void pageReadConf(PageCall& call);
    void pageWriteConf(PageCall& call);
    void pageReadFileToStr(PageCall& call);
    void pageModifyFileFromStr(PageCall& call);
    void pageSavexml(PageCall& call);
    // Command files, dialogs and system functions.
    void pageSaveCommand(PageCall& call);
    void pageLoadCommand(PageCall& call);
    void pageSaveFileDialog(PageCall& call);
    void pageOpenFileDialog(PageCall& call);
    void pageOpenFileDialogEx(PageCall& call);
    static void answerChosenPath(PageCall& call, const QString& path);
    void pageOpenExe(PageCall& call);
    void pageOpenUrl(PageCall& call);
    void pageLoadurl(PageCall& call);
    void pageSetIme(PageCall& call);
    void pageGetDefaultLanguage(PageCall& call);
    void pageOnlineMusic(PageCall& call);
    void pageAlertMusic(PageCall& call);
    void pageMediaPlay(PageCall& call);
    void pageMediaStop(PageCall& call);
    void playAppFile(const QString& relativePath);
    // Windows and views.
    void pageTrayFun(PageCall& call);
    void pageShowMsgBox(PageCall& call);
    void pageLoginMain(PageCall& call);
    void pageMouseTracks(PageCall& call);
    void pageGoback(PageCall& call);
    void pageGoforward(PageCall& call);
    void pageModifyMouseAccel(PageCall& call);
    void pageCloseX(PageCall& call);
    void pageCloseApp(PageCall& call);
    void pageOpenView(PageCall& call);
    void pageCloseView(PageCall& call);
    void pageSendMsgToMainBrowser(PageCall& call);
    // Functions whose work another subsystem wires in.
    void pageWired(PageCall& call);

    WindowServices m_services;
    QMap<QString, PageHandler> m_wiredFunctions;
    QList<QueryCallbackPtr> m_pendingCallbacks;
    PageFileCache m_fileCache;

    QMap<QString, QJsonObject> m_deviceMap;
    QPointer<SystemTray> m_tray;
    QPointer<QWidget> m_mainView;
    QMap<QString, QPointer<PopWidget>> m_popups;
    QPointer<PopWidget> m_currentPopup;
    PageKeyTrail m_pageKeys;
    QRect m_savedGeometry;
    // The largest size of the main window while it is not maximised: the edition's ClientSize, grown to the
    // login switch's size when that asks for more (unlimited without a ClientSize).
    QSize m_sizeLimit = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    bool m_vmultiAllocated = false;
    bool m_virtualDeviceConnected = false;
    QTimer m_loginTimer;
    // Drives keepAlivePass.
    QTimer m_keepAliveTimer;
    QList<QPointer<QObject>> m_downloads;
    std::function<void(const QString&)> m_firmwareEventSender;

    // ---- firmware update (window_firmware.cpp)
public:
    // The image a firmware download leaves: "update.bin" in the application folder.
    QString firmwarePath() const;
};
