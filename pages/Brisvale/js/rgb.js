// Per-key lighting editor: a grid of the keyboard's lighting positions, a colour picker, and the page function
// "WriteRGBDevice" that sends the painted keys to the keyboard.
(function (global) {
  'use strict';

  // The keyboard's lighting positions, six rows of 21; an empty name is a position without a key.
  var KEY_POSITIONS = [
    'ESC', '', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'PRINTSCREEN', 'SCROLLLOCK', 'PAUSE', '', '', '', '',
    'TILDE', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'MINUS', 'EQUAL', 'BACKSPACE', 'INSERT', 'HOME', 'PAGEUP', 'NUMLOCK', 'NUMSLASH', 'NUMSTAR', 'NUMMINUS',
    'TAB', 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 'LBRACKET', 'RBRACKET', 'BACKSLASH', 'DELETE', 'END', 'PAGEDOWN', 'NUM7', 'NUM8', 'NUM9', 'NUMPLUS',
    'CAPSLOCK', 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 'SEMICOLON', 'QUOTE', 'ENTER', '', '', '', '', 'NUM4', 'NUM5', 'NUM6', '',
    'LSHIFT', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', 'COMMA', 'PERIOD', 'SLASH', '', 'RSHIFT', '', '', 'UP', '', 'NUM1', 'NUM2', 'NUM3', 'NUMENTER',
    'LCTRL', 'LWIN', 'LALT', '', '', 'SPACEBAR', '', '', '', 'RALT', 'FN', 'APPKEY', '', 'RCTRL', 'LEFT', 'DOWN', 'RIGHT', 'NUM0', '', 'NUMPERIOD', ''
  ];
  var COLUMNS = 21;
  var KEY_MIN_WIDTH_PX = 44;
  var CALL_TIMEOUT_MS = 8000;

  // What a key shows when its name does not fit it; the full name is its tool tip.
  var KEY_LABELS = {
    PRINTSCREEN: 'PrtSc', SCROLLLOCK: 'ScrLk', TILDE: '`', MINUS: '-', EQUAL: '=', BACKSPACE: 'Bksp',
    INSERT: 'Ins', PAGEUP: 'PgUp', NUMLOCK: 'Num', NUMSLASH: 'Num /', NUMSTAR: 'Num *', NUMMINUS: 'Num -',
    LBRACKET: '[', RBRACKET: ']', BACKSLASH: '\\', DELETE: 'Del', PAGEDOWN: 'PgDn', NUMPLUS: 'Num +',
    CAPSLOCK: 'Caps', SEMICOLON: ';', QUOTE: "'", LSHIFT: 'Shift', COMMA: ',', PERIOD: '.', SLASH: '/',
    RSHIFT: 'Shift', NUMENTER: 'Enter', LCTRL: 'Ctrl', LWIN: 'Win', LALT: 'Alt', SPACEBAR: 'Space', RALT: 'Alt',
    APPKEY: 'Menu', RCTRL: 'Ctrl', UP: '\u2191', DOWN: '\u2193', LEFT: '\u2190', RIGHT: '\u2192',
    NUMPERIOD: 'Num .', ESC: 'Esc', TAB: 'Tab', ENTER: 'Enter', PAUSE: 'Pause', HOME: 'Home', END: 'End',
    FN: 'Fn'
  };

  function keyLabel(name) {
    var numpad = /^NUM([0-9])$/.exec(name);
    if (numpad) return 'Num ' + numpad[1];
    return Object.prototype.hasOwnProperty.call(KEY_LABELS, name) ? KEY_LABELS[name] : name;
  }

  // "#3fa7ff" -> "3FA7FF"; anything else -> "000000".
  function colourDigits(colour) {
    var match = /^#?([0-9a-fA-F]{6})$/.exec(String(colour || ''));
    return match ? match[1].toUpperCase() : '000000';
  }

  // The arguments of "WriteRGBDevice" for a map of key name -> colour: entries "NAME#RRGGBB" in the order of
  // the positions, sent as the text of a JSON array.
  function writeArgs(version, driver, colours) {
    var entries = [];
    KEY_POSITIONS.forEach(function (name) {
      if (name && Object.prototype.hasOwnProperty.call(colours, name)) {
        entries.push(name + '#' + colourDigits(colours[name]));
      }
    });
    return { Version: version, DriverVersion: driver, Data: JSON.stringify(entries) };
  }

  global.RgbEditor = {
    KEY_POSITIONS: KEY_POSITIONS, COLUMNS: COLUMNS, keyLabel: keyLabel, colourDigits: colourDigits, writeArgs: writeArgs
  };

  if (typeof document === 'undefined') return;

  // keyboards: the connected devices with per-key lighting, by Version.
  var state = { colours: {}, keyboards: {} };

  function $(id) {
    return document.getElementById(id);
  }

  function report(text, kind) {
    $('notice').textContent = text;
    $('notice').className = 'notice' + (kind ? ' ' + kind : '');
  }

  function renderGrid() {
    var grid = $('keyGrid');
    grid.textContent = '';
    KEY_POSITIONS.forEach(function (name) {
      var cell = document.createElement(name ? 'button' : 'div');
      cell.className = name ? 'key' : 'key gap';
      if (name) {
        cell.textContent = keyLabel(name);
        cell.title = name;
        cell.setAttribute('data-key', name);
        if (state.colours[name]) {
          cell.style.background = state.colours[name];
          cell.classList.add('lit');
        }
        cell.addEventListener('click', function () { paint(name); });
      }
      grid.appendChild(cell);
    });
  }

  // A click paints the key with the chosen colour; a second click with the same colour takes it off.
  function paint(name) {
    var colour = $('keyColour').value;
    if (state.colours[name] === colour) delete state.colours[name];
    else state.colours[name] = colour;
    renderGrid();
  }

  function fillAll() {
    var colour = $('keyColour').value;
    KEY_POSITIONS.forEach(function (name) {
      if (name) state.colours[name] = colour;
    });
    renderGrid();
  }

  // Sends the colours to the chosen keyboard, once the client still lists it.
  function send(colours, what) {
    var keyboard = state.keyboards[$('keyboardSelect').value];
    if (!keyboard) {
      report('Connect a keyboard with per-key lighting first.', 'error');
      return;
    }
    Bridge.listDevices(function (devices) {
      var here = (devices || []).some(function (d) { return d.Version === keyboard.version; });
      if (!here) {
        report(keyboard.name + ' is not connected; nothing was sent.', 'error');
        loadKeyboards();
        return;
      }
      Bridge.call('WriteRGBDevice', writeArgs(keyboard.version, keyboard.driver, colours), {
        timeoutMs: CALL_TIMEOUT_MS,
        onSuccess: function () { report(what + ' ' + keyboard.name + '.', 'ok'); },
        onFailure: function (code, text) {
          report('The keyboard did not take the colours' + (text ? ': ' + text : '') + ' (code ' + code + ')', 'error');
        }
      });
    }, function () {
      report(keyboard.name + ' is not connected; nothing was sent.', 'error');
      loadKeyboards();
    });
  }

  function apply() {
    send(state.colours, 'Colours sent to the');
  }

  function clearAll() {
    state.colours = {};
    renderGrid();
    send({}, 'Lighting cleared on the');
  }

  function loadKeyboards() {
    Keyboards.list(function (keyboards) {
      var select = $('keyboardSelect');
      var previous = select.value;
      select.textContent = '';
      state.keyboards = {};
      keyboards.forEach(function (keyboard) {
        state.keyboards[keyboard.version] = keyboard;
        var option = document.createElement('option');
        option.value = keyboard.version;
        option.textContent = keyboard.name + ' (' + keyboard.version + ')';
        select.appendChild(option);
      });
      if (state.keyboards[previous]) select.value = previous;
      var none = keyboards.length === 0;
      if (none) {
        var option = document.createElement('option');
        option.value = '';
        option.textContent = 'No keyboard with per-key lighting';
        select.appendChild(option);
      }
      ['keyboardSelect', 'btnApply', 'btnClear'].forEach(function (id) { $(id).disabled = none; });
      report(none ? 'No keyboard with per-key lighting is connected; mice have no per-key lighting.' : '',
        none ? 'error' : '');
    });
  }

  function init() {
    $('keyGrid').style.gridTemplateColumns = 'repeat(' + COLUMNS + ', minmax(' + KEY_MIN_WIDTH_PX + 'px, 1fr))';
    renderGrid();
    $('btnApply').addEventListener('click', apply);
    $('btnClear').addEventListener('click', clearAll);
    $('btnFill').addEventListener('click', fillAll);
    $('btnRefresh').addEventListener('click', loadKeyboards);
    Bridge.whenReady(function () {
      Bridge.on('devicesChanged', loadKeyboards);
      loadKeyboards();
    }, function () { report('The client is not reachable from this page.', 'error'); });
  }

  document.addEventListener('DOMContentLoaded', init);
})(window);
