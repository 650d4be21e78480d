// Downloads and updates pop-up: downloads a package into a folder of the client, applies a staged page update,
// downloads firmware and starts the client's updater.
(function () {
  'use strict';

  // A download answers when it is done; the page waits that long at most.
  var DOWNLOAD_TIMEOUT_MS = 15 * 60 * 1000;
  var CALL_TIMEOUT_MS = 15000;

  var firmware = FirmwareProgress.create();

  function $(id) {
    return document.getElementById(id);
  }

  // Shows a message under its card, scrolled into view: the answer to a button must be seen.
  function notice(id, text, kind) {
    $(id).textContent = text;
    $(id).className = 'notice' + (kind ? ' ' + kind : '');
    if (text && $(id).scrollIntoView) $(id).scrollIntoView({ block: 'nearest' });
  }

  function busy(button, on) {
    $(button).disabled = on;
  }

  // Why the client would refuse a download address, or '': it fetches over https, and over plain http only
  // from this machine; the address must name a file.
  function addressProblem(text) {
    var url;
    try {
      url = new URL(text);
    } catch (e) {
      return 'This is not an address.';
    }
    var host = url.hostname.replace(/^\[|\]$/g, '').toLowerCase();
    var loopback = host === 'localhost' || /^127\.\d+\.\d+\.\d+$/.test(host) || host === '::1';
    if (!(url.protocol === 'https:' || (url.protocol === 'http:' && loopback))) {
      return 'The client downloads only over https (plain http only from this machine).';
    }
    if (!/\/([^/?]+)(\?|$)/.test(text)) return 'The address names no file.';
    return '';
  }

  // Why the client would refuse a folder, or '': a folder inside the client's folder, named without "..",
  // drive letters or a leading "/".
  function folderProblem(text) {
    var parts = text.replace(/\\/g, '/').split('/');
    if (/^[/\\]/.test(text) || parts.some(function (p) { return p === '..' || /^[A-Za-z]:/.test(p); })) {
      return 'Name a folder inside the client\'s folder, without ".." or a drive.';
    }
    return '';
  }

  function download() {
    var url = $('packageUrl').value.trim();
    var folder = $('packageFolder').value.trim();
    var refused = [Fields.showProblem($('packageUrl'), url ? addressProblem(url) : 'Enter the address of a package.'),
      Fields.showProblem($('packageFolder'), folderProblem(folder))];
    if (refused.indexOf(true) >= 0) {
      notice('downloadNotice', 'Nothing was downloaded.', 'error');
      return;
    }
    // The client puts the file name right after the folder.
    if (folder && !/\/$/.test(folder)) folder += '/';
    busy('btnDownload', true);
    $('downloadProgress').className = '';
    notice('downloadNotice', 'Downloading\u2026');
    function done(text, kind) {
      busy('btnDownload', false);
      $('downloadProgress').className = 'hidden';
      notice('downloadNotice', text, kind);
    }
    Bridge.call('DownloadFile', { downloadUrl: url, relativePath: folder }, {
      timeoutMs: DOWNLOAD_TIMEOUT_MS,
      onSuccess: function (path) { done('Downloaded and unpacked (' + path + ').', 'ok'); },
      onFailure: function (code, text) {
        if (text === 'url file is not captured') {
          done('The address names no file; nothing was downloaded.', 'error');
          return;
        }
        // The client gives one answer for every failure: what it means depends on where it happened.
        done('The download failed (' + text + '): if the connection broke, starting it again resumes it; an ' +
          'address or a folder the client refuses, or a file that is not a package, leaves nothing behind.',
          'error');
      }
    });
  }

  // Runs then() once the client has handled every call sent before: it answers calls in order.
  function afterEarlierCalls(then) {
    Bridge.call('ReadConf', { KeyName: 'Language' }, { timeoutMs: CALL_TIMEOUT_MS, onSuccess: then, onFailure: then });
  }

  function applyUpdate() {
    var name = $('stagedPackage').value.trim();
    if (Fields.showProblem($('stagedPackage'), name ? '' : 'Enter the name of the update package.')) return;
    busy('btnApply', true);
    notice('applyNotice', 'Unpacking\u2026');
    Bridge.call('UnPackFile', { FileName: name, UnPath: 'tupdates' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        notice('applyNotice', 'Applying\u2026');
        // "ExecuteUpdate--" never answers; the copy has ended by the time the next call is answered.
        Bridge.call('ExecuteUpdate--', { UpdateState: 'UpdateFile' }, {});
        afterEarlierCalls(function () {
          busy('btnApply', false);
          notice('applyNotice', 'The client has copied the staged update into its folder.', 'ok');
        });
      },
      onFailure: function (code, text) {
        busy('btnApply', false);
        notice('applyNotice', 'The package could not be unpacked (' + text + ').', 'error');
      }
    });
  }

  function downloadFirmware() {
    var url = $('firmwareUrl').value.trim();
    if (Fields.showProblem($('firmwareUrl'), url ? addressProblem(url) : 'Enter the address of a firmware package.')) {
      return;
    }
    notice('firmwareNotice', 'Starting\u2026');
    // Progress and the result arrive as "onUpdateFirmware" events.
    Bridge.call('UpdateFirmware', { downloadUrl: url }, { timeoutMs: CALL_TIMEOUT_MS });
  }

  function showFirmwareState(text) {
    var meaning = firmware.onEvent(text);
    notice('firmwareNotice', meaning.message, meaning.kind);
  }

  function updateClient() {
    var version = $('clientVersion').value.trim();
    if (Fields.showProblem($('clientVersion'), version ? '' : 'Enter the version to update to.')) return;
    if (!window.confirm('Close the client and start its updater?')) return;
    notice('clientNotice', 'Starting the updater\u2026');
    // The client closes once its updater has started; when the next call is still answered, it did not start.
    Bridge.call('ExecuteUpdate--', { UpdateState: 'UpdateClient', DeviceVersion: version }, {});
    afterEarlierCalls(function () {
      notice('clientNotice', 'The updater did not start; the client keeps running.', 'error');
    });
  }

  function start() {
    PageWindow.setUpTitleBar({ onClose: function () { Bridge.call('CloseView', {}, {}); } });
    Bridge.on('onUpdateFirmware', function (args) { showFirmwareState(String(args[0] || '')); });
    Bridge.on('devicesChanged', firmware.onDevicesChanged);
    $('btnDownload').addEventListener('click', download);
    $('btnApply').addEventListener('click', applyUpdate);
    $('btnFirmware').addEventListener('click', downloadFirmware);
    $('btnClientUpdate').addEventListener('click', updateClient);
    ['packageUrl', 'packageFolder', 'stagedPackage', 'firmwareUrl', 'clientVersion'].forEach(function (id) {
      $(id).addEventListener('input', function () { Fields.showProblem($(id), ''); });
    });
  }

  Bridge.whenReady(start, function () {
    notice('downloadNotice', 'The client is not reachable from this page.', 'error');
  });
})();
