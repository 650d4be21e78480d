// Firmware page: choose an image file, start the update of the device it is made for, and follow it through
// "onUpdateFirmware" while the device restarts into its boot loader and back ("devicesChanged", which also
// reads the device list again).
(function (global) {
  'use strict';

  var DIALOG_TIMEOUT_MS = 0;  // the user takes the time the dialog needs

  // The arguments of "ExecuteUpdate--" for an image path.
  function updateArgs(path, deviceVersion) {
    return { FuncName: 'ExecuteUpdate--', FilePath: path, UpdateState: 'UpdateFirmware', DeviceVersion: deviceVersion || '' };
  }

  global.FirmwarePage = { updateArgs: updateArgs };

  if (typeof document === 'undefined') return;

  var progress = FirmwareProgress.create();
  var state = { image: '', running: false };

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
  }

  function loadDevices() {
    Bridge.listDevices(function (devices) {
      var list = $('deviceList');
      list.textContent = '';
      (devices || []).forEach(function (device) {
        var row = document.createElement('div');
        row.className = 'device-row';
        row.textContent = Devices.identify(device.Version).name + '  ' + device.Version;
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
    var meaning = progress.onEvent(text);
    log(text);
    report(meaning.message, meaning.kind);
    if (meaning.over) {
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
      Bridge.on('devicesChanged', function () {
        progress.onDevicesChanged();
        loadDevices();
      });
      loadDevices();
    }, function () { report('The client is not reachable from this page.', 'error'); });
  }

  document.addEventListener('DOMContentLoaded', init);
})(window);
