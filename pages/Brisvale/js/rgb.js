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
  var CALL_TIMEOUT_MS = 8000;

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

  global.RgbEditor = { KEY_POSITIONS: KEY_POSITIONS, COLUMNS: COLUMNS, colourDigits: colourDigits, writeArgs: writeArgs };

  if (typeof document === 'undefined') return;

  var state = { colours: {} };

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
        cell.textContent = name;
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

  function selectedKeyboard() {
    return $('keyboardSelect').value;
  }

  function send(colours, what) {
    var version = selectedKeyboard();
    if (!version) {
      report('Connect a keyboard first.', 'error');
      return;
    }
    Bridge.call('WriteRGBDevice', writeArgs(version, $('driverSelect').value, colours), {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () { report(what, 'ok'); },
      onFailure: function (code, text) {
        report('The keyboard did not take the colours' + (text ? ': ' + text : '') + ' (code ' + code + ')', 'error');
      }
    });
  }

  function apply() {
    send(state.colours, 'Colours sent to the keyboard.');
  }

  function clearAll() {
    state.colours = {};
    renderGrid();
    send({}, 'Lighting cleared.');
  }

  function loadKeyboards() {
    Bridge.listDevices(function (devices) {
      devices = devices || [];
      var select = $('keyboardSelect');
      var previous = select.value;
      select.textContent = '';
      devices.forEach(function (device) {
        var option = document.createElement('option');
        option.value = device.Version;
        option.textContent = (device.Name ? device.Name + ' ' : '') + option.value;
        select.appendChild(option);
      });
      if (previous) select.value = previous;
      report(devices.length ? '' : 'No device connected.', devices.length ? '' : 'error');
    }, function () { report('No device connected.', 'error'); });
  }

  function init() {
    $('keyGrid').style.gridTemplateColumns = 'repeat(' + COLUMNS + ', 1fr)';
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
