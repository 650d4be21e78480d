// Firmware page: choose an image file, start the update of the device it is made for, and follow it through
// "onUpdateFirmware" while the device restarts into its boot loader and back ("devicesChanged").
(function (global) {
  'use strict';

  var DIALOG_TIMEOUT_MS = 0;  // the user takes the time the dialog needs
  var POLL_WHILE_UPDATING_MS = 1500;

  // What each "onUpdateFirmware" text means to the user: [message, kind, update over].
  var STATES = {
    StartUpdate: ['Update started. Do not unplug the device.', '', false],
    updating: ['Writing the firmware. Do not unplug the device.', '', false],
    downLoading: ['Downloading the firmware image\u2026', '', false],
    updated: ['Firmware updated. The device is back with its new firmware.', 'ok', true],
    updatefailed: ['The firmware update failed. Keep the device plugged in and try again.', 'error', true],
    'url file is not captured': ['The download address names no file.', 'error', true]
  };

  function describe(text) {
    if (Object.prototype.hasOwnProperty.call(STATES, text)) return STATES[text];
    return ['Firmware image: ' + text, '', false];
  }

  // The arguments of "ExecuteUpdate--" for an image path.
  function updateArgs(path, deviceVersion) {
    return { FuncName: 'ExecuteUpdate--', FilePath: path, UpdateState: 'UpdateFirmware', DeviceVersion: deviceVersion || '' };
  }

  global.FirmwarePage = { describe: describe, updateArgs: updateArgs };

  if (typeof document === 'undefined') return;

  var state = { image: '', running: false, pollTimer: null };

  function $(id) {
    return document.getElementById(id);
  }

  function report(text, kind) {
    $('notice').textContent = text;
    $('notice').className = 'notice' + (kind ? ' ' + kind : '');
  }

  function log(text) {
    var line = document.createElement('div');
    line.textContent = new Date().toLocaleTimeString() + '  ' + text;
    $('progress').appendChild(line);
  }

  function setRunning(running) {
    state.running = running;
    $('btnStart').disabled = running || !state.image;
    $('btnChoose').disabled = running;
    $('warning').className = running ? 'card warning' : 'card warning hidden';
    if (state.pollTimer !== null) {
      clearInterval(state.pollTimer);
      state.pollTimer = null;
    }
    // The device leaves and comes back while it is updated: read the list again now and then.
    if (running) state.pollTimer = setInterval(loadDevices, POLL_WHILE_UPDATING_MS);
  }

  function loadDevices() {
    Bridge.listDevices(function (devices) {
      var list = $('deviceList');
      list.textContent = '';
      (devices || []).forEach(function (device) {
        var row = document.createElement('div');
        row.className = 'device-row';
        row.textContent = (device.Name ? device.Name + '  ' : '') + device.Version;
        list.appendChild(row);
      });
      $('deviceCount').textContent = String((devices || []).length);
    }, function () {
      $('deviceList').textContent = 'No device connected.';
      $('deviceCount').textContent = '0';
    });
  }

  function chooseImage() {
    Bridge.call('OpenFileDialog', {}, {
      timeoutMs: DIALOG_TIMEOUT_MS,
      onSuccess: function (path) {
        state.image = path;
        $('imagePath').textContent = path || 'No image chosen.';
        setRunning(false);
      },
      onFailure: function (code, text) { report('No image chosen' + (text ? ': ' + text : ''), 'error'); }
    });
  }

  function startUpdate() {
    if (!state.image || state.running) return;
    setRunning(true);
    $('progress').textContent = '';
    // "ExecuteUpdate--" answers nothing; the update reports through "onUpdateFirmware".
    Bridge.send(JSON.stringify(updateArgs(state.image, '')), {});
  }

  function onUpdateFirmware(args) {
    var text = String(args[0] === undefined ? '' : args[0]);
    var meaning = describe(text);
    log(text);
    report(meaning[0], meaning[1]);
    if (meaning[2]) {
      setRunning(false);
      loadDevices();
    } else if (!state.running) {
      setRunning(true);
    }
  }

  function init() {
    $('btnChoose').addEventListener('click', chooseImage);
    $('btnStart').addEventListener('click', startUpdate);
    $('btnRefresh').addEventListener('click', loadDevices);
    setRunning(false);
    Bridge.whenReady(function () {
      Bridge.on('onUpdateFirmware', onUpdateFirmware);
      Bridge.on('devicesChanged', loadDevices);
      loadDevices();
    }, function () { report('The client is not reachable from this page.', 'error'); });
  }

  document.addEventListener('DOMContentLoaded', init);
})(window);
