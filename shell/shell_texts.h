// Texts the user sees in the shell widgets: the tray icon's menu and tool tip, the pop-up view's names.
#pragma once

namespace shell_texts {

inline constexpr char trayIcon[] = ":/image/tray";
inline constexpr char trayToolTip[] = "LP40 Pro Wired and wireless dual mode mouse";

// Tray menu labels: English for the "en" language setting, Chinese otherwise.
inline constexpr char openChinese[] = "打开";
inline constexpr char exitChinese[] = "退出";
inline constexpr char openEnglish[] = "OPEN";
inline constexpr char exitEnglish[] = "EXIT";

inline constexpr char enableTray[] = "EnableTray";

} // namespace shell_texts
