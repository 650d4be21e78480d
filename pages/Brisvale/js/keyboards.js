// The connected devices that take per-key lighting, for the pages that light keys: the supported keyboards
// by their Version, and other devices whose family the user chose as a keyboard family on the main page.
(function (global) {
  'use strict';

  var CALL_TIMEOUT_MS = 8000;

  // onList(keyboards), each { version, driver, name }, in the client's order; an empty list when there is
  // no device or none of them takes per-key lighting.
  function list(onList) {
    global.Bridge.listDevices(function (devices) {
      devices = devices || [];
      var found = new Array(devices.length);
      var left = devices.length;
      if (left === 0) onList([]);
      devices.forEach(function (device, i) {
        var version = device.Version;
        function take(kept) {
          var who = global.Devices.identify(version, kept);
          var f = global.Devices.family(who.driver);
          if (f && f.perKeyLighting) found[i] = { version: version, driver: who.driver, name: who.name };
          left -= 1;
          if (left === 0) onList(found.filter(Boolean));
        }
        if (global.Devices.identify(version).known) {
          take('');
          return;
        }
        // The family the main page keeps for a device it does not know.
        global.Bridge.call('ReadConf', { KeyName: 'Driver_' + version }, {
          timeoutMs: CALL_TIMEOUT_MS,
          onSuccess: take,
          onFailure: function () { take(''); }
        });
      });
    }, function () { onList([]); });
  }

  global.Keyboards = { list: list };
})(window);
