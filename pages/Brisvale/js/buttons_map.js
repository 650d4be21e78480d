// The mouse button map shared by the buttons pop-up and the main page: the buttons that can be remapped, the
// map text the client's "RefreshVirtualDrive" reads, and where the page keeps it. The client keeps no map of
// its own, so the main page sends the saved map again every time it starts.
(function (global) {
  'use strict';

  var MAP_FILE = 'buttons.xml';
  var CALL_TIMEOUT_MS = 8000;

  // name: the client's key name; scancode: the button's press value. The left button cannot be remapped.
  var BUTTONS = [
    { id: 'left', label: 'Left button', name: '左键', scancode: 1, remappable: false },
    { id: 'right', label: 'Right button', name: '右键', scancode: 4, remappable: true },
    { id: 'middle', label: 'Middle button', name: '中键', scancode: 16, remappable: true },
    { id: 'back', label: 'Back (side button 4)', name: '后退', scancode: 64, remappable: true },
    { id: 'forward', label: 'Forward (side button 5)', name: '前进', scancode: 256, remappable: true }
  ];

  // Functions a button can have, with the mapping type the client reads.
  var FUNCTIONS = {
    none: { label: 'Not remapped', type: '' },
    key: { label: 'Key or combination', type: 'Keyboard' },
    mouse: { label: 'Mouse function', type: 'MouseFunction' },
    macro: { label: 'Macro', type: 'Macro' },
    text: { label: 'Text', type: 'text' },
    shortcut: { label: 'Shortcut', type: 'shortcut' },
    customSwitch: { label: 'Custom switch (macros on/off)', type: 'macrofun', value: '自定义开关()' },
    interrupt: { label: 'Interrupt the running macro', type: 'macrofun', value: '打断执行()' }
  };

  // Play modes, labelled by what they do (the title says it in full).
  var PLAYTYPES = [
    { value: 1, label: 'Press, until release', title: 'Plays Count times when the button is pressed; ' +
      'releasing the button stops it.' },
    { value: 2, label: 'Repeat while held', title: 'Plays again and again while the button is held.' },
    { value: 0, label: 'Follow the button', title: 'Presses with the button and releases with it.' },
    { value: 3, label: 'On release', title: 'Plays Count times when the button is released.' }
  ];

  // What each play setting can hold: counts and delays as the devices store them (one and two bytes).
  var LIMITS = {
    count: { min: 1, max: 255 },
    delay: { min: 0, max: 65535 },
    stepDelay: { min: 0, max: 65535 },
    move: { min: -128, max: 127 }
  };

  // The macro text's words as the client reads them (stored) and as the editor shows them: labels, the
  // mouse button names of press and release, and the wheel's directions.
  var MACRO_LABELS = { press: '按下', release: '弹起', delay: '延迟', move: '相对位移XY', wheel: '滚轮' };
  var MACRO_WORDS = {
    labels: { '按下': 'Press', '弹起': 'Release', '延迟': 'Delay', '相对位移XY': 'Move', '滚轮': 'Wheel' },
    buttons: { '左键': 'Left button', '右键': 'Right button', '中键': 'Middle button', '前进': 'Forward button',
      '后退': 'Back button' },
    wheel: { '上滚': 'up', '下滚': 'down' }
  };

  function invert(map) {
    var result = {};
    Object.keys(map).forEach(function (key) { result[map[key]] = key; });
    return result;
  }

  var DISPLAY_WORDS = {
    labels: invert(MACRO_WORDS.labels), buttons: invert(MACRO_WORDS.buttons), wheel: invert(MACRO_WORDS.wheel)
  };

  // Rewrites every "label(name)" item of a macro text with the words of `words` (MACRO_WORDS: stored to
  // shown, toStored false; DISPLAY_WORDS: shown to stored, toStored true); everything else stays as it is.
  function translateMacro(text, words, toStored) {
    return String(text || '').replace(/([^()]*)\(([^()]*)\)/g, function (item, label, name) {
      var lead = /^\s*/.exec(label)[0];
      var bare = label.trim();
      var newLabel = Object.prototype.hasOwnProperty.call(words.labels, bare) ? words.labels[bare] : bare;
      var stored = toStored ? newLabel : bare;
      var names = stored === MACRO_LABELS.wheel ? words.wheel :
        stored === MACRO_LABELS.press || stored === MACRO_LABELS.release ? words.buttons : null;
      var key = name.trim();
      var newName = names && Object.prototype.hasOwnProperty.call(names, key) ? names[key] : name;
      return lead + newLabel + '(' + newName + ')';
    });
  }

  // A stored macro text as the editor shows it.
  function displayMacro(stored) {
    return translateMacro(stored, MACRO_WORDS, false);
  }

  // An edited macro text as the client stores it.
  function storedMacro(display) {
    return translateMacro(display, DISPLAY_WORDS, true);
  }

  function rangeOf(limit) {
    return function (text) { return global.Fields.rangeProblem(text, limit.min, limit.max); };
  }

  // Why a button's function cannot be applied, or '': a function whose setting is empty would make the
  // button do nothing.
  var SETTING_PROBLEMS = {
    key: function (m) { return keyNames(m.value).length ? '' : 'Enter a key or a combination, e.g. Ctrl+Shift+A.'; },
    text: function (m) { return String(m.value || '') ? '' : 'Enter the text to type.'; },
    shortcut: function (m) { return String(m.value || '').trim() ? '' : 'Choose a program or enter an address.'; },
    macro: function (m) { return macroSteps(m.value).length ? '' : 'Add at least one step to the macro.'; }
  };

  // The problems of one mapping, by field ("setting", "count", "delay"); empty when it can be applied.
  function mappingProblems(m) {
    var problems = {};
    if (!m || !FUNCTIONS[m.fn] || m.fn === 'none') return problems;
    var setting = SETTING_PROBLEMS[m.fn] ? SETTING_PROBLEMS[m.fn](m) : '';
    if (setting) problems.setting = setting;
    var count = rangeOf(LIMITS.count)(m.count);
    if (count) problems.count = count;
    var delay = rangeOf(LIMITS.delay)(m.delay);
    if (delay) problems.delay = delay;
    return problems;
  }

  // The client's key names (its key table's values) for the keys a page sees (KeyboardEvent.code); keys not
  // listed are not recorded.
  var CODE_NAMES = {
    Escape: 'ESC', Backquote: 'TILDE', Minus: 'MINUS', Equal: 'EQUAL', Backspace: 'BACKSPACE', Tab: 'TAB',
    BracketLeft: 'LBRACKET', BracketRight: 'RBRACKET', Backslash: 'BACKSLASH', CapsLock: 'CAPSLOCK',
    Semicolon: 'SEMICOLON', Quote: 'QUOTE', Enter: 'ENTER', Comma: 'COMMA', Period: 'PERIOD', Slash: 'SLASH',
    Space: 'SPACEBAR', ContextMenu: 'APPKEY', ShiftLeft: 'SHIFT', ShiftRight: 'RSHIFT', ControlLeft: 'CTRL',
    ControlRight: 'RCTRL', AltLeft: 'ALT', AltRight: 'RALT', MetaLeft: 'WIN', MetaRight: 'RWIN',
    PrintScreen: 'PRINTSCREEN', ScrollLock: 'SCROLLLOCK', Pause: 'PAUSE', Insert: 'INSERT', Home: 'HOME',
    PageUp: 'PAGEUP', Delete: 'DELETE', End: 'END', PageDown: 'PAGEDOWN', ArrowUp: 'UP', ArrowDown: 'DOWN',
    ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', NumLock: 'NUMLOCK', NumpadDivide: 'NUMSLASH',
    NumpadMultiply: 'NUMSTAR', NumpadSubtract: 'NUMMINUS', NumpadAdd: 'NUMPLUS', NumpadEnter: 'NUMENTER',
    NumpadDecimal: 'NUMPERIOD'
  };

  function keyName(code) {
    code = String(code || '');
    var match = /^Key([A-Z])$/.exec(code) || /^Digit([0-9])$/.exec(code) || /^(F(?:[1-9]|1[0-2]))$/.exec(code);
    if (match) return match[1];
    match = /^Numpad([0-9])$/.exec(code);
    if (match) return 'NUM' + match[1];
    return Object.prototype.hasOwnProperty.call(CODE_NAMES, code) ? CODE_NAMES[code] : '';
  }

  // Recorded key events ({down, code, t} with t in milliseconds, in order) as macro text: each press and
  // release with the time between them as delays. Keys without a name of the client's are left out.
  function recordedMacro(events) {
    var text = '';
    var last = null;
    (events || []).forEach(function (event) {
      var name = keyName(event.code);
      if (!name) return;
      var t = Number(event.t) || 0;
      if (last !== null && t - last >= 1) text += macroStep('delay', Math.round(t - last));
      last = t;
      text += macroStep(event.down ? 'press' : 'release', name);
    });
    return text;
  }

  function escapeXml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  function toInt(value, fallback) {
    var n = parseInt(value, 10);
    return isNaN(n) ? fallback : n;
  }

  // The names of a key list: "Ctrl + A" gives Ctrl and A.
  function keyNames(keys) {
    return String(keys).split('+').map(function (k) { return k.trim(); }).filter(function (k) { return k; });
  }

  // mappings: { buttonId: { fn, value, playtype, count, delay } }. A button without a function is written
  // without a child, which the client skips.
  function build(mappings) {
    var rows = BUTTONS.map(function (button) {
      var m = (mappings && mappings[button.id]) || {};
      var fn = FUNCTIONS[m.fn] ? m.fn : 'none';
      var attrs = 'name="' + escapeXml(button.name) + '" scancode="' + button.scancode + '" flag="10" type="' +
        escapeXml(FUNCTIONS[fn].type) + '" playtype="' + toInt(m.playtype, 1) + '" playcount="' +
        Math.max(1, toInt(m.count, 1)) + '" playdelay="' + Math.max(0, toInt(m.delay, 0)) +
        '" playauxiliary="1" fn="' + fn + '"';
      if (fn === 'none' || !button.remappable) return '  <key ' + attrs + '/>';
      var value = FUNCTIONS[fn].value !== undefined ? FUNCTIONS[fn].value : (m.value || '');
      if (fn === 'key' && toInt(m.playtype, 1) === 2 && keyNames(value).length === 1) {
        // The client repeats a single key only as a macro (a combination it repeats as it is): a tap.
        attrs = attrs.replace('type="Keyboard"', 'type="Macro"') + ' keys="' + escapeXml(value) + '"';
        value = macroStep('tap', keyNames(value)[0]);
      }
      return '  <key ' + attrs + '><item value="' + escapeXml(value) + '"/></key>';
    });
    return '<?xml version="1.0" encoding="utf-8"?>\n<map>\n' + rows.join('\n') + '\n</map>\n';
  }

  // The mappings of a map text (the browser's XML parser); unknown or unreadable rows are left out.
  function parse(text) {
    var mappings = {};
    if (!text || typeof global.DOMParser !== 'function') return mappings;
    var doc = new global.DOMParser().parseFromString(text, 'application/xml');
    var keys = doc.getElementsByTagName('key');
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i];
      var scancode = toInt(key.getAttribute('scancode'), -1);
      var button = BUTTONS.filter(function (b) { return b.scancode === scancode; })[0];
      var fn = key.getAttribute('fn');
      if (!button || !FUNCTIONS[fn]) continue;
      var item = key.getElementsByTagName('item')[0];
      mappings[button.id] = {
        fn: item ? fn : 'none',
        value: item ? (key.getAttribute('keys') || item.getAttribute('value') || '') : '',
        playtype: toInt(key.getAttribute('playtype'), 1),
        count: toInt(key.getAttribute('playcount'), 1),
        delay: toInt(key.getAttribute('playdelay'), 0)
      };
    }
    return mappings;
  }

  // One macro step as the client's macro text: press, release, tap, delay, move or wheel.
  function macroStep(kind, a, b) {
    var L = MACRO_LABELS;
    switch (kind) {
      case 'press': return L.press + '(' + a + ')';
      case 'release': return L.release + '(' + a + ')';
      case 'tap': return L.press + '(' + a + ')' + L.release + '(' + a + ')';
      case 'delay': return L.delay + '(' + Math.max(0, toInt(a, 0)) + ')';
      case 'move': return L.move + '(' + toInt(a, 0) + ',' + toInt(b, 0) + ')';
      case 'wheel': return L.wheel + '(' + (a === 'down' ? '下滚' : '上滚') + ')';
    }
    return '';
  }

  // The steps of a macro text, for the editor's count; what the client would drop is left out here too.
  function macroSteps(text) {
    var steps = [];
    String(text || '').split(')').forEach(function (part) {
      var open = part.indexOf('(', 1);
      if (open < 1) return;
      var label = part.substring(0, open).trim();
      var name = part.substring(open + 1).trim();
      var known = Object.keys(MACRO_LABELS).some(function (k) { return MACRO_LABELS[k] === label; });
      if (known && name) steps.push({ label: label, name: name });
    });
    return steps;
  }

  function send(text, onDone) {
    global.Bridge.call('RefreshVirtualDrive', { VirtualStr: text }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () { onDone(true, ''); },
      onFailure: function (code, reply) { onDone(false, reply); }
    });
  }

  // Reads the saved map; onText(text) with '' when there is none.
  function load(onText) {
    global.Bridge.call('ReadFileToStr', { FilePath: MAP_FILE, Xpath: '/' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (text) { onText(text); },
      onFailure: function () { onText(''); }
    });
  }

  function save(text, onDone) {
    global.Bridge.call('ModifyFileFromStr', { FilePath: MAP_FILE, ContentStr: text }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        // "Savexml" writes the page files now; it answers only when something was written.
        global.Bridge.call('Savexml', {}, {});
        onDone(true, '');
      },
      onFailure: function (code, reply) { onDone(false, reply); }
    });
  }

  // On the main page: sends the saved map once the client is reachable, and opens the pop-up from its link,
  // telling it the main page's address (key recording for macros runs on the main page).
  function startOnMainPage() {
    var link = global.document && global.document.getElementById('btnButtons');
    if (link) {
      link.addEventListener('click', function () {
        var main = String(global.location.href).split('#')[0];
        global.Bridge.call('OpenView', {
          Url: global.Bridge.pageUrl('buttons.html') + '?main=' + encodeURIComponent(main),
          width: '760',
          height: '620'
        }, {});
      });
    }
    global.Bridge.whenReady(function () {
      load(function (text) {
        if (text) send(text, function () {});
      });
    });
  }

  global.ButtonMap = {
    BUTTONS: BUTTONS,
    FUNCTIONS: FUNCTIONS,
    PLAYTYPES: PLAYTYPES,
    LIMITS: LIMITS,
    stepProblem: function (kind, text) { return rangeOf(LIMITS[kind])(text); },
    mappingProblems: mappingProblems,
    displayMacro: displayMacro,
    storedMacro: storedMacro,
    build: build,
    parse: parse,
    macroStep: macroStep,
    macroSteps: macroSteps,
    keyName: keyName,
    recordedMacro: recordedMacro,
    send: send,
    load: load,
    save: save,
    startOnMainPage: startOnMainPage
  };

  var script = global.document && global.document.currentScript;
  if (script && script.getAttribute('data-main-page') === 'true') startOnMainPage();
})(window);
