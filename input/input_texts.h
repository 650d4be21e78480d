// Every text of the remapping and macro subsystem: mapping types, macro labels, command words, log lines and
// the replies of "RefreshVirtualDrive".
#pragma once

namespace input_texts {

// Mapping types of the page's virtual map.
inline constexpr char typeMacro[] = "Macro";
inline constexpr char typeMacroFunction[] = "macrofun";
inline constexpr char typeKeyboard[] = "Keyboard";
inline constexpr char typeHotKey[] = "HotKey";
inline constexpr char typeShortcut[] = "shortcut";
inline constexpr char typeMouse[] = "Mouse";
inline constexpr char typeMouseFunction[] = "MouseFunction";
inline constexpr char typeText[] = "text";

// "macrofun" values: custom switch and interrupt.
inline constexpr char customSwitch[] = "自定义开关()";
inline constexpr char interruptRun[] = "打断执行()";

// Macro text labels: press, release, relative move, delay, wheel; the wheel's two names.
inline constexpr char macroPress[] = "按下";
inline constexpr char macroRelease[] = "弹起";
inline constexpr char macroMove[] = "相对位移XY";
inline constexpr char macroDelay[] = "延迟";
inline constexpr char macroWheel[] = "滚轮";
inline constexpr char macroWheelUp[] = "上滚";
inline constexpr char macroWheelDown[] = "下滚";
// Mouse button names of the Define table: left, right, middle, forward, back.
inline constexpr const char* mouseButtonNames[] = {"左键", "右键", "中键", "前进", "后退"};

// Command words as the player knows them.
inline constexpr char wordSwitchCustom[] = "SwitchCustom";
inline constexpr char wordStopCustom[] = "StopCustom";
inline constexpr char wordKeyDown[] = "KeybroadDown";
inline constexpr char wordKeyUp[] = "KeybroadUp";
inline constexpr char wordDelayTime[] = "DelayTime";
inline constexpr char wordMouseDown[] = "MouseDown";
inline constexpr char wordMouseUp[] = "MouseUp";
inline constexpr char wordMouseMove[] = "MouseMove";
inline constexpr char wordMoveXY[] = "moveXY";
inline constexpr char wordWheelUp[] = "WheelUp";
inline constexpr char wordWheelDown[] = "WheelDown";
inline constexpr char wordShortcut[] = "shortcut";
inline constexpr char wordKeyboard[] = "keyboard";
inline constexpr char wordMouse[] = "mouse";
inline constexpr char wordHotKey[] = "hotKey";
inline constexpr char wordText[] = "text";

// Program words of "shortcut".
inline constexpr char shortcutMail[] = "mail";
inline constexpr char shortcutCalculator[] = "calculatrice";
inline constexpr char shortcutNotepad[] = "notepad";
inline constexpr char shortcutColours[] = "stikynot";

// Log lines.
inline constexpr char logPlayerStart[] = "start PASS.....";
inline constexpr char logPlayerWait[] = "WAIT PASS.....";
inline constexpr char logStopOutputNow[] = "stopOutputNow===========================";
inline constexpr char logTaskFinished[] = "onTaskFinished reset all key===========================";
inline constexpr char logSinkUinput[] = "virtual HID device: uinput";
inline constexpr char logSinkUinputUnseen[] = "virtual HID device: the X server does not read the uinput device";
inline constexpr char logSinkXTest[] = "virtual HID device: XTest";
inline constexpr char logSinkNone[] = "virtual HID device: no output";

// Replies of "RefreshVirtualDrive".
inline constexpr char refreshSuccess[] = "RefreshVirtualDrive success!";
inline constexpr char refreshFailed[] = "RefreshVirtualDrive failed!";

} // namespace input_texts
