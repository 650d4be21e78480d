// Every text the page sees from the page functions of the main window: replies, dialog captions and filters.
#pragma once

#include <QString>

namespace window_texts {

// Files, XML and settings.
inline constexpr char readFileFailed[] = "queryProfile load xml file failed!";
inline constexpr char modifyFileSuccess[] = "ModifyFileFromStr success";
inline constexpr char modifyFileFailed[] = "ModifyFileFromStr failed";
inline constexpr char saveXmlSuccess[] = "save xml success";
inline constexpr char readConfMissing[] = "File Or KeyName does not exist";
inline constexpr char writeConfSuccess[] = "Write Success";
inline constexpr char writeConfFailed[] = "Write Faile";

// Command files and dialogs.
inline constexpr char saveCommandSuccess[] = "SaveCommand Success!";
inline constexpr char saveCommandFailed[] = "SaveCommand is failed!";
inline constexpr char loadCommandFailed[] = "LoadCommand file failed!";
inline constexpr char noFileSelected[] = "doesn't select file";
inline constexpr char saveCommandCaption[] = "Save";
inline constexpr char loadCommandCaption[] = "OpenFileDialog";
inline constexpr char commandFilter[] = "pfd(*.pfd)";
inline constexpr char saveDialogCaption[] = "保存为";
inline constexpr char saveDialogFilter[] = "pfd文件(*.pfd)";
inline constexpr char openDialogCaption[] = "打开";
inline constexpr char openDialogFilter[] = "*";

// Programs, addresses, keyboard and language.
inline constexpr char openExeRunning[] = "OpenEXE success,Exe Runing";
inline constexpr char openExeNotFound[] = "OpenEXE Faile,File not find";
inline constexpr char openExeFailed[] = "OpenEXE Faile";
inline constexpr char openUrlSuccess[] = "open successed";
inline constexpr char openUrlFailed[] = "open failed";
inline constexpr char setImeSuccess[] = "SetIME success!";

// Windows and views.
inline constexpr char mouseTracksSuccess[] = "mouseTracks success";
// The answer when the keyboard capture could not start (the window is hidden or the grab was refused).
inline constexpr char mouseTracksFailed[] = "mouseTracks failed";
inline constexpr char goBack[] = "goback";
inline constexpr char goForward[] = "goforward";
inline constexpr char closeConfSuccess[] = "modify conf sucess";
inline constexpr char sendMsgSuccess[] = "SendMsgToMainBrowser success";
inline constexpr char trayMessageTitle[] = "Info";
// The two status words of "mouseTracks": start and stop.
inline constexpr char captureStart[] = "开始";
inline constexpr char captureStop[] = "停止";

// Setting-write results answered to the callbacks kept by firmware updates.
inline constexpr char writeDevicesSuccess[] = "writeDevices success!";
inline constexpr char writeDevicesFailed[] = "writeDevices failed!";

// Window commands handled before dispatch.
inline constexpr char maxsizeWindow[] = "maxsizeWindow";
inline constexpr char restoreWindow[] = "restoreWindow";

// Tray modes.
inline constexpr char enableTray[] = "EnableTray";
inline constexpr char disableTray[] = "DisableTray";

// Configuration keys and values read by the main window.
inline constexpr char closeAppValue[] = "Closeapp";

} // namespace window_texts

// A text of this header as the page receives it.
inline QString pageText(const char* text)
{
    return QString::fromUtf8(text);
}
