// Music lighting page: plays the song ("RGBMusicPlay"), draws the live spectrum of "OnRGBMusicData" and, when
// asked, lights the chosen keyboard's keys from it through "WriteRGBDevice", at most 10 times a second.
(function () {
  'use strict';

  var CALL_TIMEOUT_MS = 8000;
  var KEY_WRITE_MS = 100;      // at most 10 keyboard writes a second
  var SILENCE_MS = 400;        // no spectrum for this long: the song has ended
  var DISPLAY_BANDS = 48;

  var state = {
    levels: null,
    drawScheduled: false,
    playing: false,
    keyboard: null,        // { version, driver }
    writeInFlight: false,
    lastWrite: 0,
    pendingWrite: null,
    keysLit: false,
    silenceTimer: null
  };

  function $(id) {
    return document.getElementById(id);
  }

  function report(text, kind) {
    $('notice').textContent = text;
    $('notice').className = 'notice' + (kind ? ' ' + kind : '');
  }

  function failureText(what, code, text) {
    return what + ' failed' + (text ? ': ' + text : '') + ' (code ' + code + ')';
  }

  // ---- playing ----

  function play() {
    $('btnPlay').disabled = true;
    Bridge.call('RGBMusicPlay', {}, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        $('btnPlay').disabled = false;
        setPlaying(true);
        report('Playing.', 'ok');
      },
      onFailure: function (code, text) {
        $('btnPlay').disabled = false;
        report(failureText('Playing the song', code, text), 'error');
      }
    });
  }

  function setPlaying(playing) {
    state.playing = playing;
    $('musicState').textContent = playing ? 'Playing' : 'Stopped';
    if (!playing) {
      state.levels = null;
      scheduleDraw();
      clearKeys();
    }
  }

  // ---- spectrum ----

  function onMusicData(args) {
    var levels = MusicLighting.levelsOf(args);
    if (!levels) return;
    state.levels = levels;
    if (!state.playing) setPlaying(true);
    scheduleDraw();
    lightKeys(levels);
    // Events stop when the song ends; a quiet spell means it is over.
    if (state.silenceTimer !== null) clearTimeout(state.silenceTimer);
    state.silenceTimer = setTimeout(function () {
      state.silenceTimer = null;
      setPlaying(false);
      report('The song has ended.', '');
    }, SILENCE_MS);
  }

  function scheduleDraw() {
    if (state.drawScheduled) return;
    state.drawScheduled = true;
    window.requestAnimationFrame(draw);
  }

  function draw() {
    state.drawScheduled = false;
    var canvas = $('spectrum');
    var context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (!state.levels) return;
    var values = MusicLighting.bands(state.levels, DISPLAY_BANDS);
    var width = canvas.width / DISPLAY_BANDS;
    var accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() || '#3fa7ff';
    context.fillStyle = accent;
    for (var i = 0; i < values.length; i++) {
      var height = Math.max(1, MusicLighting.strength(values[i]) * (canvas.height - 4));
      context.fillRect(i * width + 1, canvas.height - height, Math.max(1, width - 2), height);
    }
  }

  // ---- keyboard lighting ----

  // Sends the newest frame when the last write has been answered and 100 ms have passed since it went out;
  // frames that arrive in between replace each other.
  function lightKeys(levels) {
    if (!$('lightKeys').checked || !state.keyboard) return;
    state.pendingWrite = MusicLighting.keyEntries(levels);
    flushKeys();
  }

  function flushKeys() {
    if (state.writeInFlight || state.pendingWrite === null || !state.keyboard) return;
    var wait = state.lastWrite + KEY_WRITE_MS - Date.now();
    if (wait > 0) {
      setTimeout(flushKeys, wait);
      return;
    }
    var entries = state.pendingWrite;
    state.pendingWrite = null;
    state.writeInFlight = true;
    state.lastWrite = Date.now();
    state.keysLit = entries.length > 0;
    Bridge.call('WriteRGBDevice', keyArgs(entries), {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        state.writeInFlight = false;
        flushKeys();
      },
      onFailure: function (code, text) {
        state.writeInFlight = false;
        report(failureText('Lighting the keyboard', code, text), 'error');
        flushKeys();
      }
    });
  }

  // The arguments of "WriteRGBDevice" that light the entries on the chosen keyboard.
  function keyArgs(entries) {
    return { Version: state.keyboard.version, DriverVersion: state.keyboard.driver, Data: JSON.stringify(entries) };
  }

  // Turns the keys off (an empty list clears the keys of the last write).
  function clearKeys() {
    if (!state.keysLit || !state.keyboard) return;
    state.pendingWrite = [];
    flushKeys();
  }

  // ---- keyboards ----

  function refreshKeyboards() {
    Keyboards.list(function (keyboards) {
      var select = $('keyboardSelect');
      select.textContent = '';
      keyboards.forEach(function (keyboard) {
        var option = document.createElement('option');
        option.value = keyboard.version + '|' + keyboard.driver;
        option.textContent = keyboard.name + ' (' + keyboard.driver + ')';
        select.appendChild(option);
      });
      if (keyboards.length === 0) {
        var none = document.createElement('option');
        none.value = '';
        none.textContent = 'No keyboard with per-key lighting is connected';
        select.appendChild(none);
      }
      chooseKeyboard();
    });
  }

  function chooseKeyboard() {
    clearKeys();
    var value = $('keyboardSelect').value;
    if (!value) {
      state.keyboard = null;
      return;
    }
    var parts = value.split('|');
    state.keyboard = { version: parts[0], driver: parts[1] };
  }

  function onLightKeysChanged() {
    if ($('lightKeys').checked) {
      if (!state.keyboard) report('Choose a keyboard to light.', 'error');
    } else {
      clearKeys();
    }
  }

  // ---- start ----

  function close() {
    // The keys go dark before the page goes; the write is sent at once, ahead of "CloseView".
    if (state.keysLit && state.keyboard) {
      Bridge.call('WriteRGBDevice', keyArgs([]), {});
    }
    // "CloseView" answers nothing: the pop-up goes away.
    Bridge.call('CloseView', {}, {});
  }

  PageWindow.setUpTitleBar({ onClose: close });
  $('btnPlay').addEventListener('click', play);
  $('btnRefresh').addEventListener('click', refreshKeyboards);
  $('keyboardSelect').addEventListener('change', chooseKeyboard);
  $('lightKeys').addEventListener('change', onLightKeysChanged);
  Bridge.whenReady(function () {
    Bridge.on('OnRGBMusicData', onMusicData);
    refreshKeyboards();
  }, function () {
    report('The client is not reachable from this page.', 'error');
  });
})();
