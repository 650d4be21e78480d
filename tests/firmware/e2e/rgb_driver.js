// Drives the per-key lighting page as a user would: picks the keyboard, paints two keys, applies; then a
// device that is not a listed keyboard; stores what the page showed in conf.ini and moves on to the firmware
// page.
(function () {
  'use strict';
  var KEYBOARD = '258AB202';
  var results = {};

  function $(id) { return document.getElementById(id); }

  function waitFor(test, then, limitMs) {
    var waited = 0;
    (function poll() {
      if (test()) { then(true); return; }
      waited += 100;
      if (waited > (limitMs || 15000)) { then(false); return; }
      setTimeout(poll, 100);
    })();
  }

  function noticeChanged(previous) {
    return function () { return $('notice').textContent !== '' && $('notice').textContent !== previous; };
  }

  function paint(name, colour) {
    $('keyColour').value = colour;
    document.querySelector('[data-key="' + name + '"]').click();
  }

  function store(then) {
    Bridge.call('WriteConf', { KeyName: 'e2e_rgb', WriteData: JSON.stringify(results) }, {
      onSuccess: then, onFailure: then
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    waitFor(function () { return $('keyboardSelect').querySelector('option[value="' + KEYBOARD + '"]'); }, function (found) {
      results.keyboardListed = !!found;
      $('keyboardSelect').value = KEYBOARD;
      paint('ESC', '#ff0000');
      paint('F1', '#00ff00');
      results.lit = document.querySelectorAll('.key.lit').length;
      $('notice').textContent = '';
      $('btnApply').click();
      waitFor(noticeChanged(''), function () {
        results.applied = $('notice').textContent;
        var option = document.createElement('option');
        option.value = 'DEADBEEF';
        $('keyboardSelect').appendChild(option);
        $('keyboardSelect').value = 'DEADBEEF';
        $('btnApply').click();
        waitFor(noticeChanged(results.applied), function () {
          results.unknown = $('notice').textContent;
          store(function () { window.location.href = 'fwtest.html'; });
        });
      });
    });
  });
})();
