// Every text the page sees from the browser host: function and event names, replies of our own.
#pragma once

#include <QString>
#include <QStringList>

namespace page_texts {

// The 13 page-event names the page side accepts, in this order.
inline const QStringList& eventNames()
{
    static const QStringList names = {
        QStringLiteral("keyDown"),          QStringLiteral("mouseMove"),        QStringLiteral("devicesChanged"),
        QStringLiteral("macroItem"),        QStringLiteral("currentPropChanged"), QStringLiteral("navStateChanged"),
        QStringLiteral("onDeviceData"),     QStringLiteral("onBrowserMsg"),     QStringLiteral("onUpdateFirmware"),
        QStringLiteral("OnRGBMusicData"),   QStringLiteral("RefreshUpdateState"), QStringLiteral("RefreshDownState"),
        QStringLiteral("onSwitchVirtualDevice"),
    };
    return names;
}

inline const QString kOnDeviceData = QStringLiteral("onDeviceData");
inline const QString kDevicesChanged = QStringLiteral("devicesChanged");
inline const QString kOnUpdateFirmware = QStringLiteral("onUpdateFirmware");
inline const QString kOnBrowserMsg = QStringLiteral("onBrowserMsg");
inline const QString kNavStateChanged = QStringLiteral("navStateChanged");
inline const QString kOnRGBMusicData = QStringLiteral("OnRGBMusicData");
inline const QString kRefreshDownState = QStringLiteral("RefreshDownState");

// The argument of "onBrowserMsg" after a failed page load.
inline const QString kPageError = QStringLiteral("pageError");

// Requests the query handler answers itself.
inline const QString kMoveWindow = QStringLiteral("MoveWindow");
inline const QString kMinisizeWindow = QStringLiteral("{\"FuncName\":\"MinisizeWindow\"}");
// The failure "MoveWindow" answers when the window could not be moved (the window system places it itself).
inline const QString kMoveWindowFailed = QStringLiteral("MoveWindow failed");

// The failure a page of another origin gets for every call.
constexpr int kRefusedCode = -2;
inline const QString kRefusedText = QStringLiteral("The page call interface is not available to this page");

} // namespace page_texts
