// Downloads and updates pop-up: downloads a package into a folder of the client, applies a staged page update,
// downloads firmware and starts the client's updater.
(function () {
  'use strict';

  // A download answers when it is done; the page waits that long at most.
  var DOWNLOAD_TIMEOUT_MS = 15 * 60 * 1000;
  var CALL_TIMEOUT_MS = 15000;
  // "ExecuteUpdate--" never answers; the copy has ended by the time the client handles the next call.
  var APPLY_SETTLE_MS = 1500;

  var FIRMWARE_TEXTS = {
    downLoading: ['Downloading the firmware\u2026', ''],
    StartUpdate: ['Starting the firmware update\u2026', ''],
    updating: ['Updating the firmware \u2013 keep the device plugged in\u2026', ''],
    updated: ['The firmware is up to date.', 'ok'],
    updatefailed: ['The firmware update failed.', 'error'],
    'url file is not captured': ['The address names no file.', 'error']
  };

  function $(id) {
    return document.getElementById(id);
  }

  function notice(id, text, kind) {
    $(id).textContent = text;
    $(id).className = 'notice' + (kind ? ' ' + kind : '');
  }

  function busy(button, on) {
    $(button).disabled = on;
  }

  function download() {
    var url = $('packageUrl').value.trim();
    if (!url) {
      notice('downloadNotice', 'Enter the address of a package.', 'error');
      return;
    }
    busy('btnDownload', true);
    $('downloadProgress').className = '';
    notice('downloadNotice', 'Downloading\u2026');
    function done(text, kind) {
      busy('btnDownload', false);
      $('downloadProgress').className = 'hidden';
      notice('downloadNotice', text, kind);
    }
    Bridge.call('DownloadFile', { downloadUrl: url, relativePath: $('packageFolder').value.trim() }, {
      timeoutMs: DOWNLOAD_TIMEOUT_MS,
      onSuccess: function (path) { done('Downloaded and unpacked (' + path + ').', 'ok'); },
      onFailure: function (code, text) {
        done(text === 'url file is not captured' ? 'The address names no file.' :
          'The download failed; starting it again resumes it. (' + text + ')', 'error');
      }
    });
  }

  function applyUpdate() {
    var name = $('stagedPackage').value.trim();
    if (!name) {
      notice('applyNotice', 'Enter the name of the update package.', 'error');
      return;
    }
    busy('btnApply', true);
    notice('applyNotice', 'Unpacking\u2026');
    Bridge.call('UnPackFile', { FileName: name, UnPath: 'tupdates' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        notice('applyNotice', 'Applying\u2026');
        Bridge.call('ExecuteUpdate--', { UpdateState: 'UpdateFile' }, {});
        setTimeout(function () {
          busy('btnApply', false);
          notice('applyNotice', 'The page update has been applied.', 'ok');
        }, APPLY_SETTLE_MS);
      },
      onFailure: function (code, text) {
        busy('btnApply', false);
        notice('applyNotice', 'The package could not be unpacked (' + text + ').', 'error');
      }
    });
  }

  function downloadFirmware() {
    var url = $('firmwareUrl').value.trim();
    if (!url) {
      notice('firmwareNotice', 'Enter the address of a firmware package.', 'error');
      return;
    }
    notice('firmwareNotice', 'Starting\u2026');
    // Progress and the result arrive as "onUpdateFirmware" events.
    Bridge.call('UpdateFirmware', { downloadUrl: url }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onFailure: function (code, text) { showFirmwareState(text); }
    });
  }

  function showFirmwareState(text) {
    var known = FIRMWARE_TEXTS[text];
    if (known) {
      notice('firmwareNotice', known[0], known[1]);
    } else if (text) {
      notice('firmwareNotice', 'The firmware package is already here: ' + text);
    }
  }

  function updateClient() {
    var version = $('clientVersion').value.trim();
    if (!window.confirm('Close the client and start its updater?')) return;
    notice('clientNotice', 'Starting the updater\u2026');
    Bridge.call('ExecuteUpdate--', { UpdateState: 'UpdateClient', DeviceVersion: version }, {});
    setTimeout(function () {
      notice('clientNotice', 'The updater did not start; the client keeps running.', 'error');
    }, 3000);
  }

  function start() {
    PageWindow.setUpTitleBar({ onClose: function () { Bridge.call('CloseView', {}, {}); } });
    Bridge.on('onUpdateFirmware', function (args) { showFirmwareState(String(args[0] || '')); });
    $('btnDownload').addEventListener('click', download);
    $('btnApply').addEventListener('click', applyUpdate);
    $('btnFirmware').addEventListener('click', downloadFirmware);
    $('btnClientUpdate').addEventListener('click', updateClient);
  }

  Bridge.whenReady(start, function () {
    notice('downloadNotice', 'The client is not reachable from this page.', 'error');
  });
})();
