// Music lighting: from the 257 spectrum levels of "OnRGBMusicData" to display bands and to per-key colours of
// the keyboard. Pure functions, no calls to the client.
//
// Levels: 10 steps per decibel, 0 = -100 dB or quieter, 1000 = a full-scale tone.
(function (global) {
  'use strict';

  var LEVEL_QUIET = 400; // -60 dB: a band this quiet shows nothing
  var LEVEL_LOUD = 900;  // -10 dB: a band this loud fills its column

  // The key positions of the lighting matrix, 6 rows of 21; empty texts are positions without a key.
  var KEY_ROWS = [
    ['ESC', '', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'PRINTSCREEN',
      'SCROLLLOCK', 'PAUSE', '', '', '', ''],
    ['TILDE', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'MINUS', 'EQUAL', 'BACKSPACE', 'INSERT', 'HOME',
      'PAGEUP', 'NUMLOCK', 'NUMSLASH', 'NUMSTAR', 'NUMMINUS'],
    ['TAB', 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 'LBRACKET', 'RBRACKET', 'BACKSLASH', 'DELETE',
      'END', 'PAGEDOWN', 'NUM7', 'NUM8', 'NUM9', 'NUMPLUS'],
    ['CAPSLOCK', 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 'SEMICOLON', 'QUOTE', 'ENTER', '', '', '', '',
      'NUM4', 'NUM5', 'NUM6', ''],
    ['LSHIFT', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', 'COMMA', 'PERIOD', 'SLASH', '', 'RSHIFT', '', '', 'UP', '',
      'NUM1', 'NUM2', 'NUM3', 'NUMENTER'],
    ['LCTRL', 'LWIN', 'LALT', '', '', 'SPACEBAR', '', '', '', 'RALT', 'FN', 'APPKEY', '', 'RCTRL', 'LEFT', 'DOWN',
      'RIGHT', 'NUM0', '', 'NUMPERIOD', '']
  ];
  var COLUMNS = 21;
  // Row colours, from the top row (lit only by loud bands) to the bottom row.
  var ROW_COLOURS = ['FF2020', 'FF8000', 'FFD000', 'A0FF00', '20FF40', '00C0FF'];

  // Splits bins 1 .. 256 into `count` bands of rising width (equal steps in pitch); each band gets the
  // loudest level of its bins.
  function bands(levels, count) {
    var result = [];
    var last = Math.min(levels.length, 257) - 1;
    if (last < 1) {
      for (var n = 0; n < count; n++) result.push(0);
      return result;
    }
    var octaves = Math.log(last) / Math.LN2;
    var start = 1;
    for (var b = 0; b < count; b++) {
      var end = Math.round(Math.pow(2, octaves * (b + 1) / count));
      end = b === count - 1 ? last + 1 : Math.max(end, start + 1);
      var loudest = 0;
      for (var k = start; k < end && k <= last; k++) loudest = Math.max(loudest, Number(levels[k]) || 0);
      result.push(loudest);
      start = Math.min(end, last);
    }
    return result;
  }

  // 0 .. 1 for a level between quiet and loud.
  function strength(level) {
    return Math.max(0, Math.min(1, (level - LEVEL_QUIET) / (LEVEL_LOUD - LEVEL_QUIET)));
  }

  // The "WriteRGBDevice" entries for one spectrum: column c shows band c as a meter rising from the bottom
  // row; keys above the meter stay dark (left out, so the device clears them).
  function keyEntries(levels) {
    var columnBands = bands(levels, COLUMNS);
    var entries = [];
    for (var c = 0; c < COLUMNS; c++) {
      var height = Math.round(strength(columnBands[c]) * KEY_ROWS.length);
      for (var fromBottom = 0; fromBottom < height; fromBottom++) {
        var name = KEY_ROWS[KEY_ROWS.length - 1 - fromBottom][c];
        if (name) entries.push(name + '#' + ROW_COLOURS[KEY_ROWS.length - 1 - fromBottom]);
      }
    }
    return entries;
  }

  // The levels carried by one "OnRGBMusicData" event (its first argument is the JSON text {"data":[...]}).
  function levelsOf(args) {
    try {
      var data = JSON.parse(String(args && args.length ? args[0] : '')).data;
      return Array.isArray(data) ? data : null;
    } catch (e) {
      return null;
    }
  }

  global.MusicLighting = {
    bands: bands,
    strength: strength,
    keyEntries: keyEntries,
    levelsOf: levelsOf,
    keyRows: KEY_ROWS
  };
})(window);
