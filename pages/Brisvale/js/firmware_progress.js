// What the "onUpdateFirmware" texts of one firmware update mean to the user. The client says only
// "updatefailed" for every failure; what the page saw before it tells some of them apart: whether the image
// was still downloading, and whether the device list changed (the device leaves for its boot loader once the
// update has begun to touch it).
(function (global) {
  'use strict';

  // [message, kind, the update is over].
  var STATES = {
    downLoading: ['Downloading the firmware image\u2026', '', false],
    StartUpdate: ['Update started. Do not unplug the device.', '', false],
    updating: ['Writing the firmware. Do not unplug the device.', '', false],
    updated: ['Firmware updated: the image was written and checked, and the device restarts with it.', 'ok', true],
    'url file is not captured': ['The download address names no file; nothing was downloaded.', 'error', true]
  };

  var FAILED = {
    download: 'The firmware download failed; no device was touched.',
    untouched: 'The update failed before any device was touched: the file is not a firmware image the ' +
      'client accepts, or the device it is made for is not connected.',
    touched: 'The update failed after the device had restarted for it; the device may now be waiting in its ' +
      'boot loader.'
  };

  function create() {
    var phase = '';        // '', 'download' or 'update'
    var touched = false;

    // The meaning of one event text: { message, kind, over }.
    function onEvent(text) {
      var known = Object.prototype.hasOwnProperty.call(STATES, text) ? STATES[text] : null;
      if (text === 'downLoading') phase = 'download';
      else if (text === 'StartUpdate' || text === 'updating') phase = 'update';
      if (text === 'updatefailed') {
        var message = phase === 'download' ? FAILED.download : touched ? FAILED.touched : FAILED.untouched;
        phase = '';
        touched = false;
        return { message: message, kind: 'error', over: true };
      }
      if (known) {
        if (known[2]) {
          phase = '';
          touched = false;
        }
        return { message: known[0], kind: known[1], over: known[2] };
      }
      // "UpdateFirmware" names a file that is already in the application folder: nothing is downloaded.
      return { message: 'A file of that name is already in the client\'s folder (' + text + '); nothing was ' +
        'downloaded or updated.', kind: 'error', over: true };
    }

    // The device list changed while an update ran.
    function onDevicesChanged() {
      if (phase === 'update') touched = true;
    }

    return { onEvent: onEvent, onDevicesChanged: onDevicesChanged, running: function () { return phase !== ''; } };
  }

  global.FirmwareProgress = { create: create };
})(window);
