#!/usr/bin/env python3
"""Generates the built-in Driver maps, key tables and default configurations under resources/drive/.

Usage:
  generate_drivemaps.py OUTDIR            write every resource file into OUTDIR
  generate_drivemaps.py --check OUTDIR    exit 1 when a file in OUTDIR differs from what would be written

The six Driver maps (M1.0, M2.0, M4.0, K1.0, K2.0, W1.0) are built from the row tables below, so every map
shares one list of keys, function codes and macro rows; only the family rows differ. The same key table
also gives the Define table, the default remap table (Virtual) and the default Keyboard configuration.
"""

import sys
from pathlib import Path
from xml.sax.saxutils import quoteattr

# ---------------------------------------------------------------------------------------------------------
# Keys: (page name, upper-case name, HID usage, Windows virtual key, scan code, extended flag, label).
# The page name is the Task of the key row in every map but M4.0, which uses the upper-case name.
KEYS = [
    *[(c, c, 0x04 + i, ord(c), sc, 0, c) for i, (c, sc) in enumerate(zip(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        [0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
         0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C]))],
    *[(d, d, 0x1E + i, ord(d), 0x02 + i, 0, d) for i, d in enumerate("1234567890")],
    ("Num Lock", "NUMLOCK", 0x53, 0x90, 0x45, 1, "NumLock"),
    ("Num /", "NUMSLASH", 0x54, 0x6F, 0x35, 1, "/"),
    ("Num *", "NUMSTAR", 0x55, 0x6A, 0x37, 0, "*"),
    ("Num -", "NUMMINUS", 0x56, 0x6D, 0x4A, 0, "-"),
    ("Num +", "NUMPLUS", 0x57, 0x6B, 0x4E, 0, "+"),
    ("Num Enter", "NUMENTER", 0x58, 0x0D, 0x1C, 1, "Enter"),
    ("Num .", "NUMPERIOD", 0x63, 0x6E, 0x53, 0, "."),
    ("Num 0", "NUM0", 0x62, 0x60, 0x52, 0, "0"),
    ("Num 1", "NUM1", 0x59, 0x61, 0x4F, 0, "1"),
    ("Num 2", "NUM2", 0x5A, 0x62, 0x50, 0, "2"),
    ("Num 3", "NUM3", 0x5B, 0x63, 0x51, 0, "3"),
    ("Num 4", "NUM4", 0x5C, 0x64, 0x4B, 0, "4"),
    ("Num 5", "NUM5", 0x5D, 0x65, 0x4C, 0, "5"),
    ("Num 6", "NUM6", 0x5E, 0x66, 0x4D, 0, "6"),
    ("Num 7", "NUM7", 0x5F, 0x67, 0x47, 0, "7"),
    ("Num 8", "NUM8", 0x60, 0x68, 0x48, 0, "8"),
    ("Num 9", "NUM9", 0x61, 0x69, 0x49, 0, "9"),
    ("Esc", "ESC", 0x29, 0x1B, 0x01, 0, "Esc"),
    *[("F%d" % n, "F%d" % n, 0x39 + n, 0x6F + n, sc, 0, "F%d" % n)
      for n, sc in zip(range(1, 13), [0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58])],
    ("`", "TILDE", 0x35, 0xC0, 0x29, 0, "`"),
    ("-", "MINUS", 0x2D, 0xBD, 0x0C, 0, "-"),
    ("=", "EQUAL", 0x2E, 0xBB, 0x0D, 0, "="),
    ("[", "LBRACKET", 0x2F, 0xDB, 0x1A, 0, "["),
    ("]", "RBRACKET", 0x30, 0xDD, 0x1B, 0, "]"),
    ("\\", "BACKSLASH", 0x31, 0xDC, 0x2B, 0, "\\"),
    (";", "SEMICOLON", 0x33, 0xBA, 0x27, 0, ";"),
    ("'", "QUOTE", 0x34, 0xDE, 0x28, 0, "'"),
    (",", "COMMA", 0x36, 0xBC, 0x33, 0, ","),
    (".", "PERIOD", 0x37, 0xBE, 0x34, 0, "."),
    ("/", "SLASH", 0x38, 0xBF, 0x35, 0, "/"),
    ("Backspace", "BACKSPACE", 0x2A, 0x08, 0x0E, 0, "Backspace"),
    ("Enter", "ENTER", 0x28, 0x0D, 0x1C, 0, "Enter"),
    ("Tab", "TAB", 0x2B, 0x09, 0x0F, 0, "Tab"),
    ("Caps Lock", "CAPSLOCK", 0x39, 0x14, 0x3A, 0, "CapsLock"),
    ("Left Shift", "LSHIFT", 0xE1, 0xA0, 0x2A, 0, "Shift"),
    ("Right Shift", "RSHIFT", 0xE5, 0xA1, 0x36, 0, "Shift"),
    ("Left Ctrl", "LCTRL", 0xE0, 0xA2, 0x1D, 0, "Ctrl"),
    ("Right Ctrl", "RCTRL", 0xE4, 0xA3, 0x1D, 1, "Ctrl"),
    ("Left Alt", "LALT", 0xE2, 0xA4, 0x38, 0, "Alt"),
    ("Right Alt", "RALT", 0xE6, 0xA5, 0x38, 1, "Alt"),
    ("Left Windows", "LWIN", 0xE3, 0x5B, 0x5B, 1, "Win"),
    ("Right Windows", "RWIN", 0xE7, 0x5C, 0x5C, 1, "Win"),
    ("Application", "APPKEY", 0x65, 0x5D, 0x5D, 1, "Menu"),
    ("Space", "SPACEBAR", 0x2C, 0x20, 0x39, 0, "Space"),
    ("Print Screen", "PRINTSCREEN", 0x46, 0x2C, 0x37, 1, "PrtSc"),
    ("Scroll Lock", "SCROLLLOCK", 0x47, 0x91, 0x46, 0, "ScrLk"),
    ("Pause", "PAUSE", 0x48, 0x13, 0x45, 0, "Pause"),
    ("Insert", "INSERT", 0x49, 0x2D, 0x52, 1, "Ins"),
    ("Home", "HOME", 0x4A, 0x24, 0x47, 1, "Home"),
    ("Page Up", "PAGEUP", 0x4B, 0x21, 0x49, 1, "PgUp"),
    ("Delete", "DELETE", 0x4C, 0x2E, 0x53, 1, "Del"),
    ("End", "END", 0x4D, 0x23, 0x4F, 1, "End"),
    ("Page Down", "PAGEDOWN", 0x4E, 0x22, 0x51, 1, "PgDn"),
    ("Up", "UP", 0x52, 0x26, 0x48, 1, "Up"),
    ("Down", "DOWN", 0x51, 0x28, 0x50, 1, "Down"),
    ("Left", "LEFT", 0x50, 0x25, 0x4B, 1, "Left"),
    ("Right", "RIGHT", 0x4F, 0x27, 0x4D, 1, "Right"),
]
assert len(KEYS) == 104

# Modifier rows: modifier bit in the K and M maps, key code in W1.0.
MODIFIERS = [("Ctrl", "1", "E0"), ("Shift", "2", "E1"), ("Alt", "4", "E2"), ("Win", "8", "E3")]

# Function rows, K and M maps: Task -> four bytes. W1.0 writes three bytes per button.
CONSUMER = [("MediaPlayer", 0x183), ("PlayPause", 0xCD), ("Stop", 0xB7), ("PreTrack", 0xB6),
            ("NextTrack", 0xB5), ("VolumeUp", 0xE9), ("VolumeDown", 0xEA), ("Mute", 0xE2)]
BUTTON_FUNCS = [("LeftClick", 0x01), ("RightClick", 0x02), ("MiddleClick", 0x04), ("Back", 0x08),
                ("Forward", 0x10)]
SCROLL_FUNCS = [("ScrollUp", 0x12), ("ScrollDown", 0x11), ("ScrollLeft", 0x13), ("ScrollRight", 0x14)]
POINTER_FUNCS = [("DpiCycling", 0x20), ("DpiUp", 0x21), ("DpiDown", 0x22), ("DpiPosition", 0x23),
                 ("LockX", 0x24), ("LockY", 0x25), ("ModeShift", 0x26), ("ModeDown", 0x27), ("ModeUp", 0x28),
                 ("ReportrateUp", 0x29), ("ReportrateDown", 0x2A), ("LiftUp", 0x30), ("LiftDown", 0x31)]


def h(v):
    return "0x%02X" % v


def function_rows(version):
    """The 32 function rows in map order, as (Task, Code)."""
    rows = []
    for task, bit in BUTTON_FUNCS:
        rows.append((task, [0x01, bit, 0x00, 0x00]))
    scroll = dict(SCROLL_FUNCS)
    if version == "K2.0":
        scroll["ScrollUp"], scroll["ScrollDown"] = 0x11, 0x12
    for task, _ in SCROLL_FUNCS:
        rows.append((task, [0x01, scroll[task], 0x00, 0x00]))
    for task, code in POINTER_FUNCS:
        rows.append((task, [0x01, code, 0x00, 0x00]))
    rows.append(("SwitchLight", [0x07, 0x01, 0x00, 0x00]))
    rows.append(("ResetToDefaults", [0x07, 0x02, 0x00, 0x00]))
    for task, usage in CONSUMER:
        rows.append((task, [0x03, 0x00, usage & 0xFF, usage >> 8]))
    if version != "W1.0":
        return [(t, ",".join(h(b) for b in code)) for t, code in rows]
    # Address-written mice: three bytes per function. Wheel and DPI keys have their own opcodes there; every
    # other function keeps its first three bytes.
    w1 = {"ScrollUp": [0x03, 0x01, 0x00], "ScrollDown": [0x03, 0x01, 0x00], "ScrollLeft": [0x03, 0x01, 0x00],
          "ScrollRight": [0x03, 0x02, 0x00], "DpiCycling": [0x02, 0x01, 0x00], "DpiUp": [0x02, 0x02, 0x00],
          "DpiDown": [0x02, 0x03, 0x00]}
    out = [(t, ",".join(h(b) for b in w1.get(t, code[:3]))) for t, code in rows]
    out += [("Disable", "0x00,0x00,0x00"), ("DoubleLeftClick", "0x04,0x10,0x02")]
    return out


MACRO_STEPS = [("mouseDownMacro", "0x81,{0},0x00"), ("mouseUpMacro", "0x01,{0},0x00"),
               ("down", "0x84,{0},0x00"), ("Keydown", "0x84,{0},0x00"), ("up", "0x04,{0},0x00"),
               ("Keyup", "0x04,{0},0x00"), ("mousedown", "0x81,{0},0x00"), ("mouseup", "0x01,{0},0x00"),
               ("delayTime", "0x06,{0},{1}"), ("delayTime", "0x06,{0},{1}")]

# Mouse buttons named in macro texts: left, right, middle, forward, back.
MOUSE_BUTTONS = [("左键", "0x81"), ("右键", "0x82"), ("中键", "0x84"), ("前进", "0x88"), ("后退", "0x90")]


class Map:
    """One Driver map: an ordered list of Key rows, each an ordered attribute list."""

    def __init__(self, version, title):
        self.version, self.title, self.rows = version, title, []

    def key(self, **attrs):
        order = ["Task", "Name", "Index", "Addr", "Length", "Code", "vkCode", "ScanCode", "flag", "Value"]
        row = [(a, attrs.pop(a)) for a in order if a in attrs]
        assert not attrs, attrs
        self.rows.append([(a, str(v)) for a, v in row])

    def text(self):
        lines = ['<?xml version="1.0" encoding="utf-8"?>',
                 "<Driver Name=%s Version=%s>" % (quoteattr(self.title), quoteattr(self.version))]
        for row in self.rows:
            lines.append("  <Key " + " ".join("%s=%s" % (a, quoteattr(v)) for a, v in row) + "/>")
        lines.append("</Driver>")
        return "\n".join(lines) + "\n"


def settings(m, rows):
    for task, index, length, *code in rows:
        attrs = dict(Task=task, Index=index, Length=length)
        if code:
            attrs["Code"] = code[0]
        m.key(**attrs)


def header_rows(m, version):
    settings(m, [("deviceId", 1, 73), ("pid", 2, 4), ("mode", 3, 1), ("modeIndex", 4, 1), ("checkCode", 5, 2),
                 ("gFlag", 6, 1)])


LIGHT10 = ",".join("{%d}" % i for i in range(10))
PAIR10 = "{0},{1}," + ",".join(["0x00"] * 8)


def mouse_globals(m):
    rows = [("gDpidata", 7, 83), ("gDpicount", 8, 1), ("gDpicurrent", 9, 1), ("gDpisensor", 10, 1)]
    rows += [("gDpi%d" % i, 11 + i, 8) for i in range(10)]
    rows += [("greportrate", 21, 1), ("gwheelSpeed", 22, 1), ("gLights", 23, 10), ("gJitters", 24, 10),
             ("gVoices", 25, 10), ("empty", 26, 10)]
    settings(m, rows)


def light_row(m):
    m.key(Task="light", Index=23, Length=10, Code=LIGHT10)


def mouse_mode_settings(m):
    settings(m, [("pReportrate", 40, 1), ("pWheelSpeed", 41, 1),
                 ("pLights", 42, 10, ",".join("{%d}" % i for i in range(9)) + ",0x00"),
                 ("pJitters", 43, 10, PAIR10), ("pVoices", 44, 10, PAIR10), ("empty", 45, 10),
                 ("pDpiData", 46, 83), ("pDpiCount", 47, 1), ("pDpiCurrent", 48, 1), ("pDpiSensor", 49, 1)])
    settings(m, [("pDpi%d" % i, 50 + i, 8) for i in range(10)])


def mouse_modes_and_macros(m, macro_base=0xA00):
    for i in range(6):
        m.key(Task="mode%d" % i, Index=i, Length=300, Code="0x%X" % (0x106 + 0x12C * i))
    m.key(Task="MacroData", Length=30, Code="0x%X" % macro_base)
    for i in range(30):
        m.key(Task="Macro%d" % i, Index=i, Length=200, Code="0x%X" % (macro_base + 0x100 * i))


def common_tail(m, version, hotkey_code="0x02,{0},{1},{2}", hotkey_length=4, keyboard=False,
                mouse_buttons=(), key_names="page", w1_modifiers=False):
    flen = 3 if version == "W1.0" else 4
    for task, code in function_rows(version):
        m.key(Task=task, Length=flen, Code=code)
    m.key(Task="HotKey", Length=hotkey_length, Code=hotkey_code)
    m.key(Task="Macro", Length=4, Code="0x04,{0},{1},{2}")
    m.key(Task="GKey", Length=4, Code="0x05,{0},{1},{2}")
    if keyboard:
        m.key(Task="repeatKey", Length=4, Code="0x05,{0},{1},{2}")
        m.key(Task="KeyboardKey", Length=4, Code="Code")
    for task, code in MACRO_STEPS:
        m.key(Task=task, Length=3, Code=code)
    for name, code in mouse_buttons:
        m.key(Task=name, Name=name, Code=code)
    if not keyboard:
        for task, label in [("mouseLeft", "Left"), ("mouseRight", "Right"), ("mouseMiddle", "Middle"),
                            ("mouseBack", "Back"), ("mouseForward", "Forward"), ("mouseWheel", "Wheel")]:
            m.key(Task=task, Value=label)
    for page, upper, hid, vk, sc, ext, label in KEYS:
        task = upper if key_names == "upper" else page
        m.key(Task=task, Name=task, Code="%02X" % hid, vkCode=vk, ScanCode=sc, flag=ext, Value=label)
    if w1_modifiers:  # W1.0 carries the upper-case names of the eight modifier keys as well.
        for page, upper, hid, vk, sc, ext, label in KEYS:
            if hid >= 0xE0:
                m.key(Task=upper, Name=upper, Code="%02X" % hid, vkCode=vk, ScanCode=sc, flag=ext, Value=label)
    for task, bit, keycode in MODIFIERS:
        m.key(Task=task, Name=task, Code=keycode if version == "W1.0" else bit)


def mouse_map(version, length_button):
    m = Map(version, "鼠标按键驱动%s" % version[1:])
    header_rows(m, version)
    mouse_globals(m)
    light_row(m)
    mouse_mode_settings(m)
    m.key(Task="pButtonData", Index=60, Length=120)
    for i in range(30):
        m.key(Task="pButton%d" % i, Index=61 + i, Length=length_button)
    mouse_modes_and_macros(m)
    buttons = MOUSE_BUTTONS[:3] if version == "M4.0" else MOUSE_BUTTONS[:2]
    common_tail(m, version, mouse_buttons=buttons, key_names="upper" if version == "M4.0" else "page")
    return m


def w1_map():
    """The address-written mice (version ids 25A7FA00..25A7FAFF); lengths of the address rows in hexadecimal."""
    m = Map("W1.0", "鼠标按键驱动1.0")
    header_rows(m, "W1.0")
    mouse_globals(m)
    light_row(m)
    m.key(Task="pReportrate", Index=40, Addr="0x00", Length="01")
    m.key(Task="pWheelSpeed", Index=41, Length=1)
    m.key(Task="pLights", Index=42, Addr="0x54", Length="0a")
    m.key(Task="pLights", Addr="0xA0", Length="0a")
    m.key(Task="pLights", Addr="0xAC", Length="0a")
    m.key(Task="pJitters", Index=43, Addr="0x06", Length="01")
    m.key(Task="pVoices", Index=44, Addr="0x08", Length="01")
    settings(m, [("empty", 45, 10), ("pDpiData", 46, 83), ("pDpiCount", 47, 1)])
    m.key(Task="pDpiCurrent", Index=48, Addr="0x04", Length="01")
    m.key(Task="pDpiSensor", Index=49, Length=1)
    for i in range(8):
        m.key(Task="pDpi%d" % i, Index=50 + i, Addr="0x%02X" % (0x0C + 4 * i), Length="03")
    for i in range(8):
        m.key(Task="pDpi%d" % i, Index=201 + i, Addr="0x%02X" % (0x2C + 4 * i), Length="03")
    for i in range(8):
        m.key(Task="pDpiColor%d" % i, Index=209 + i, Addr="0x%02X" % (0xB8 + 4 * i), Length="03")
    m.key(Task="pButtonData", Index=60, Length=120)
    for i in range(16):
        m.key(Task="pButton%d" % i, Index=61 + i, Addr="0x%02X" % (0x60 + 4 * i), Length="03")
    for i in range(16):
        m.key(Task=str(61 + i), Addr="0x%X" % (0x100 + 0x20 * i), Length="20")
    for i in range(6):
        m.key(Task="mode%d" % i, Index=i, Length=300, Code="0x%X" % (0x106 + 0x12C * i))
    for i in range(15):
        m.key(Task="Macro%d" % i, Index=i, Addr="0x%X" % (0x300 + 0x180 * i), Length=383)
    for i in range(15, 30):
        m.key(Task="Macro%d" % i, Index=i, Length=200, Code="0x%X" % (0x300 + 0x180 * i))
    common_tail(m, "W1.0", mouse_buttons=MOUSE_BUTTONS[:2], w1_modifiers=True)
    return m


def k1_map():
    m = Map("K1.0", "键盘按键驱动1.0")
    header_rows(m, "K1.0")
    m.key(Task="pButtonData", Length=120)
    light_row(m)
    m.key(Task="Lights", Index=21, Length=11, Code=",".join("{%d}" % i for i in range(11)))
    m.key(Task="KeyLights", Index=43, Length=18, Code=PAIR10)
    indexes = list(range(44, 148)) + list(range(174, 194))
    for i, index in enumerate(indexes):
        m.key(Task="Button%d" % i, Index=index, Length=4)
    for i in range(6):
        m.key(Task="mode%d" % i, Index=i, Length=300, Code="0x%X" % (0x94 + 0x12C * i))
    m.key(Task="MacroData", Length=10, Code="0x1250")
    for i in range(10):
        m.key(Task="Macro%d" % i, Index=i, Length=200, Code="0x%X" % (0x1250 + 0x100 * i))
    common_tail(m, "K1.0", keyboard=True, mouse_buttons=MOUSE_BUTTONS)
    return m


def k2_map():
    m = Map("K2.0", "键盘按键驱动2.0")
    header_rows(m, "K2.0")
    m.key(Task="pButtonData", Index=60, Length=120)
    light_row(m)
    m.key(Task="Lights", Index=21, Length=10, Code=",".join("{%d}" % i for i in range(9)) + ",{8}")
    m.key(Task="KeyLights", Index=43, Length=18, Code=PAIR10)
    settings(m, [("reportRate", 22, 1), ("winLock", 24, 1), ("sleepTime", 25, 1)])
    m.key(Task="mode0", Index=0, Length=2250, Code="0x37")
    m.key(Task="MacroData", Length=4000, Code="181")
    for i in range(30):
        code = str(182 + i) if i < 3 else "0x%X" % (0x14A8 + 0x100 * (i - 3))
        m.key(Task="Macro%d" % i, Index=i, Length=200, Code=code)
    common_tail(m, "K2.0", keyboard=True, hotkey_length=15,
                hotkey_code="0x01," + ",".join(["0x00"] * 10) + ",0x02,{0},{1},{2}")
    return m


# ---------------------------------------------------------------------------------------------------------
# Define: key and button names to HID usage codes, as the remap tables read them.
def define_table():
    rows = [("左键", "1"), ("右键", "2"), ("中键", "4"), ("前进", "8"), ("后退", "10"), ("120", "1"), ("-120", "-1")]
    rows += [(c, "%02X" % (0x04 + i)) for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ")]
    rows += [("0", "27")] + [(str(d), "%02X" % (0x1D + d)) for d in range(1, 10)]
    rows += [("NUMLOCK", "53"), ("NUMSLASH", "54"), ("NUMSTAR", "55"), ("NUMMINUS", "56"), ("NUMPLUS", "57"),
             ("NUMENTER", "58"), ("NUMPERIOD", "63"), ("NUM0", "62")]
    rows += [("NUM%d" % d, "%02X" % (0x58 + d)) for d in range(1, 10)]
    rows += [("ESC", "29")] + [("F%d" % n, "%02X" % (0x39 + n)) for n in range(1, 13)]
    rows += [("TILDE", "35"), ("MINUS", "2D"), ("EQUAL", "2E"), ("BACKSPACE", "2A"), ("LBRACKET", "2F"),
             ("RBRACKET", "30"), ("BACKSLASH", "31"), ("SEMICOLON", "33"), ("QUOTE", "34"), ("ENTER", "28"),
             ("COMMA", "36"), ("PERIOD", "37"), ("SLASH", "38"), ("TAB", "2B"), ("CAPSLOCK", "39")]
    rows += [("Left Ctrl", "E0"), ("Shift", "E1"), ("Left Alt", "E2"), ("Left Windows", "E3"), ("RSHIFT", "E5"),
             ("RCTRL", "E4"), ("RALT", "E6"), ("RWIN", "E7")]
    rows += [("APPKEY", "65"), ("SPACEBAR", "2C"), ("PRINTSCREEN", "46"), ("SCROLLLOCK", "47"), ("PAUSE", "48"),
             ("INSERT", "49"), ("HOME", "4A"), ("PAGEUP", "4B"), ("DELETE", "4C"), ("END", "4D"),
             ("PAGEDOWN", "4E"), ("UP", "52"), ("DOWN", "51"), ("LEFT", "50"), ("RIGHT", "4F")]
    rows += [("Ctrl", "E0"), ("Shift", "E1"), ("Alt", "E2"), ("Win", "E3"), ("SPACE", "2C"), ("=", "2E")]
    assert len(rows) == 117
    by_upper = {k[1]: k for k in KEYS}
    alias = {"Left Ctrl": "LCTRL", "Ctrl": "LCTRL", "Shift": "LSHIFT", "Left Alt": "LALT", "Alt": "LALT",
             "Left Windows": "LWIN", "Win": "LWIN", "SPACE": "SPACEBAR", "=": "EQUAL"}
    mouse_vk = {"左键": 1, "右键": 2, "中键": 4, "前进": 6, "后退": 5}
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<keyboard name="Define">']
    for value, hid in rows:
        key = by_upper.get(alias.get(value, value))
        name = key[0] if key else value
        vk, sc, ext = (key[3], key[4], key[5]) if key else (mouse_vk.get(value, 0), 0, 0)
        lines.append('  <key name=%s task=%s vkCode="%d" scanCode="%d" flag="%d" hidCode=%s value=%s/>'
                     % (quoteattr(name), quoteattr(value), vk, sc, ext, quoteattr(hid), quoteattr(value)))
    lines.append("</keyboard>")
    return "\n".join(lines) + "\n"


# Virtual: the default button remap table the page edits. Five mouse buttons (the filter driver's button-down
# values, flag 10) and 74 keys by scan code: the main block without the function row, and the numeric pad.
def virtual_table():
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<map>"]
    rest = 'command="" desc="" type="" playtype="1" playcount="1" playdelay="0" playauxiliary="1"'
    for name, code, hid, vk in [("左键", 1, "1", 1), ("右键", 4, "2", 2), ("中键", 16, "4", 4),
                                ("前进", 256, "8", 6), ("后退", 64, "10", 5)]:
        lines.append('  <key name=%s vkcode="%d" scancode="%d" flag="10" hidcode="%s" %s/>'
                     % (quoteattr(name), vk, code, hid, rest))
    skip = {"Right Ctrl", "Right Alt", "Left Windows", "Right Windows", "Application", "Print Screen",
            "Scroll Lock", "Pause", "Insert", "Home", "Page Up", "Delete", "End", "Page Down", "Up", "Down",
            "Left", "Right"}
    count = 0
    for page, upper, hid, vk, sc, ext, label in KEYS:
        if page in skip or page.startswith("F") and page[1:].isdigit():
            continue
        flag = 1 if page in ("Num Lock", "Num /", "Num Enter") else 0
        vk_attr, hid_attr = ("vkCode", "hidCode") if page in ("Num 1", "Num 2", "Num 3") else ("vkcode", "hidcode")
        lines.append('  <key name=%s %s="%d" scancode="%d" flag="%d" %s="%02X" %s/>'
                     % (quoteattr(page), vk_attr, vk, sc, flag, hid_attr, hid, rest))
        count += 1
    assert count == 74, count
    lines.append("</map>")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------------------------------------
# Default configurations the page starts from, in the shape of its per-device configuration file.
PLAY = 'PlayCount="1" PlayType="0" PlayWay="0" PlayDelay="0" PlayLight="000000" PlayJitters="0" PlayVoices="0"'


def configuration(name, conf_rows, mode_rows):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<Configuration Name=%s>" % quoteattr(name), "  <Conf>"]
    for index, key, value in conf_rows:
        lines.append('    <Key Index="%d" Name=%s Value=%s/>' % (index, quoteattr(key), quoteattr(value)))
    lines += ["  </Conf>", '  <Mode Index="0">']
    for index, key, length, value, function in mode_rows:
        head = '    <Key Index="%d" Name=%s Length="%d" Value=%s %s' % (index, quoteattr(key), length,
                                                                        quoteattr(value), PLAY)
        if function is None:
            lines.append(head + "/>")
        else:
            lines.append(head + ">")
            lines.append('      <Function Type=%s Value=%s/>' % (quoteattr(function[0]), quoteattr(function[1])))
            lines.append("    </Key>")
    lines += ["  </Mode>", "</Configuration>"]
    return "\n".join(lines) + "\n"


def mouse_configuration():
    conf = [(1, "deviceId", ""), (2, "Version", ""), (3, "mode", "0"), (4, "modeIndex", "0")]
    modes = [(40, "pReportrate", 1, "0x01", None), (41, "pWheelSpeed", 1, "0x01", None),
             (42, "pLights", 10, "0x01,0x05,0x03,FF,00,00,0x00,0x00,0x00", ("LightMode", "1")),
             (43, "pJitters", 10, "0x00,0x00", None), (44, "pVoices", 10, "0x00,0x00", None),
             (47, "pDpiCount", 1, "0x05", None), (48, "pDpiCurrent", 1, "0x01", None)]
    for slot, dpi in enumerate([400, 800, 1600, 3200, 6400]):
        modes.append((50 + slot, "pDpi%d" % slot, 8, "%d" % dpi, ("DPI", "1|%d|%d" % (dpi, dpi))))
    functions = ["LeftClick", "RightClick", "MiddleClick", "Back", "Forward", "DpiCycling", "ScrollUp",
                 "ScrollDown"]
    for i, function in enumerate(functions):
        modes.append((61 + i, "pButton%d" % i, 8, function, ("MouseFunction", function)))
    return configuration("Mouse", conf, modes)


def keyboard_configuration():
    conf = [(1, "deviceId", ""), (2, "Version", ""), (3, "mode", "0"), (4, "modeIndex", "0")]
    modes = [(21, "Lights", 10, "0x01,0x05,0x03,FF,FF,FF,0x00,0x00,0x00,0x00", ("LightMode", "1")),
             (43, "KeyLights", 18, "0x00,0x00", None)]
    for i, key in enumerate(KEYS):
        modes.append((44 + i, "Button%d" % i, 4, key[0], ("Keyboard", key[0])))
    return configuration("Keyboard", conf, modes)


def outputs():
    maps = [mouse_map("M1.0", 4), mouse_map("M2.0", 8), mouse_map("M4.0", 8), k1_map(), k2_map(), w1_map()]
    counts = {"M1.0": 276, "M2.0": 276, "M4.0": 277, "K1.0": 311, "K2.0": 200, "W1.0": 303}
    files = {}
    for m in maps:
        assert len(m.rows) == counts[m.version], (m.version, len(m.rows))
        bom = "\ufeff" if m.version in ("K2.0", "W1.0") else ""
        files[m.version] = bom + m.text()
    files["Define"] = define_table()
    files["Virtual"] = virtual_table()
    files["Mouse"] = mouse_configuration()
    files["Keyboard"] = keyboard_configuration()
    return {name: text.encode("utf-8") for name, text in files.items()}


def main(argv):
    check = len(argv) == 3 and argv[1] == "--check"
    if len(argv) != 2 and not check:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(argv[-1])
    different = []
    for name, data in outputs().items():
        path = out / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                different.append(name)
        else:
            out.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if different:
        print("differs from the generator's output: " + ", ".join(different), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
