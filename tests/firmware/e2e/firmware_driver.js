// Drives the firmware page: first an image outside the application folder (refused), then the image the
// test put into the application folder; records the progress lines the page showed and the device lists.
(function () {
  'use strict';
  var results = { lists: [] };

  function $(id) { return document.getElementById(id); }

  function progressLines() {
    var lines = [];
    var nodes = $('progress').childNodes;
    for (var i = 0; i < nodes.length; i++) lines.push(nodes[i].textContent.replace(/^.*  /, ''));
    return lines;
  }

  function waitFor(test, then, limitMs) {
    var waited = 0;
    (function poll() {
      if (test()) { then(true); return; }
      waited += 100;
      if (waited > (limitMs || 30000)) { then(false); return; }
      setTimeout(poll, 100);
    })();
  }

  function lastIs(text) {
    return function () { var l = progressLines(); return l.length > 0 && l[l.length - 1] === text; };
  }

  function start(path) {
    // As the page's start button does, with the image the dialog would have answered.
    Bridge.send(JSON.stringify(FirmwarePage.updateArgs(path, '')), {});
  }

  document.addEventListener('DOMContentLoaded', function () {
    var observer = new MutationObserver(function () { results.lists.push($('deviceCount').textContent); });
    observer.observe($('deviceCount'), { childList: true, characterData: true, subtree: true });
    setTimeout(function () {
      start('/etc/hostname');
      waitFor(lastIs('updatefailed'), function () {
        results.refused = progressLines();
        results.refusedNotice = $('notice').textContent;
        start('fw-e2e.bin');
        waitFor(lastIs('updated'), function (ok) {
          results.updated = ok;
          results.progress = progressLines();
          results.notice = $('notice').textContent;
          results.warningShown = $('warning').className.indexOf('hidden') < 0;
          // Let the device list settle after the device came back.
          setTimeout(function () {
            results.finalCount = $('deviceCount').textContent;
            Bridge.call('WriteConf', { KeyName: 'e2e_firmware', WriteData: JSON.stringify(results) }, {});
          }, 3000);
        }, 60000);
      });
    }, 1500);
  });
})();
