// Page side of the client's call interface: calls with a success/failure pair, events, and window commands.
// Plain ES5 so it runs in every embedded browser the client ships with.
(function (global) {
  'use strict';

  var READY_POLL_MS = 50;
  var READY_LIMIT_MS = 8000;

  function hasQuery() {
    return typeof global.cefQuery === 'function';
  }

  function hasEvents() {
    return typeof global.setMessageCallback === 'function';
  }

  // Runs fn once the client's query function exists; onMissing runs when it never appears.
  function whenReady(fn, onMissing) {
    var waited = 0;
    (function poll() {
      if (hasQuery()) {
        fn();
        return;
      }
      waited += READY_POLL_MS;
      if (waited >= READY_LIMIT_MS) {
        if (onMissing) onMissing();
        return;
      }
      setTimeout(poll, READY_POLL_MS);
    })();
  }

  // Sends a raw request text. options: onSuccess(text), onFailure(code, text), timeoutMs (0: wait forever;
  // some functions never answer, and a few answer nothing when there is nothing to report).
  function send(requestText, options) {
    var opts = options || {};
    var settled = false;
    var timer = null;

    function settle() {
      settled = true;
      if (timer !== null) clearTimeout(timer);
    }
    function fail(code, text) {
      if (settled) return;
      settle();
      if (opts.onFailure) opts.onFailure(code, text);
    }

    if (!hasQuery()) {
      setTimeout(function () { fail(-1, 'The client is not reachable from this page.'); }, 0);
      return;
    }
    if (opts.timeoutMs > 0) {
      timer = setTimeout(function () { fail(-2, 'No answer from the client.'); }, opts.timeoutMs);
    }
    try {
      global.cefQuery({
        request: requestText,
        persistent: false,
        onSuccess: function (text) {
          if (settled) return;
          settle();
          if (opts.onSuccess) opts.onSuccess(text === undefined || text === null ? '' : String(text));
        },
        onFailure: function (code, text) {
          fail(code, text === undefined || text === null ? '' : String(text));
        }
      });
    } catch (e) {
      fail(-1, 'The call could not be sent: ' + e);
    }
  }

  // Calls a page function by name with an object of arguments.
  function call(funcName, args, options) {
    var request = { FuncName: funcName };
    var key;
    if (args) {
      for (key in args) {
        if (Object.prototype.hasOwnProperty.call(args, key)) request[key] = args[key];
      }
    }
    send(JSON.stringify(request), options);
  }

  // "GetDevicesList" answers nothing while no device is connected: the call then ends after this time.
  var DEVICE_LIST_TIMEOUT_MS = 2500;

  // The connected devices: onList(list) with the entries that carry a Version, or null when the answer
  // cannot be read; onFailure(code, text) when there is no answer (no device, or no client).
  function listDevices(onList, onFailure) {
    call('GetDevicesList', {}, {
      timeoutMs: DEVICE_LIST_TIMEOUT_MS,
      onSuccess: function (text) {
        var list = null;
        try {
          var value = JSON.parse(text);
          if (Array.isArray(value)) {
            list = value.filter(function (device) {
              return device && typeof device === 'object' && typeof device.Version === 'string' &&
                device.Version !== '';
            });
          }
        } catch (e) {
          list = null;
        }
        onList(list);
      },
      onFailure: function (code, text) { if (onFailure) onFailure(code, text); }
    });
  }

  // Registers fn(argsArray) for a native event; returns false when events are not available.
  function on(eventName, fn) {
    if (!hasEvents()) return false;
    try {
      global.setMessageCallback(eventName, function () {
        var args;
        if (arguments.length === 1 && Array.isArray(arguments[0])) {
          args = arguments[0];
        } else {
          args = Array.prototype.slice.call(arguments);
        }
        try {
          fn(args);
        } catch (e) {
          if (global.console) global.console.error('event ' + eventName + ': ' + e);
        }
      });
      return true;
    } catch (e) {
      return false;
    }
  }

  // The address of another page of this edition, next to the current one.
  function pageUrl(fileName) {
    var here = String(global.location.href).split('#')[0].split('?')[0];
    return here.substring(0, here.lastIndexOf('/') + 1) + fileName;
  }

  var windowCommands = {
    minimize: function () { send('{"FuncName":"MinisizeWindow"}', {}); },
    maximize: function () { send('maxsizeWindow', {}); },
    restore: function () { send('restoreWindow', {}); },
    // Moves the window by (dx, dy) and gives it the size width x height; onFailure() when the client could
    // not move it (where the desktop moves windows itself, it takes the drag over).
    move: function (dx, dy, width, height, onFailure) {
      send('MoveWindow:' + Math.round(dx) + ',' + Math.round(dy) + ',' + Math.round(width) + ',' +
        Math.round(height), { onFailure: onFailure });
    }
  };

  global.Bridge = {
    whenReady: whenReady,
    available: hasQuery,
    send: send,
    call: call,
    listDevices: listDevices,
    on: on,
    pageUrl: pageUrl,
    window: windowCommands
  };
})(window);
