// The main page's way to the music lighting page. That page must be opened under its own address on the
// edition's page host: the client sends the spectrum only to the page filed under that address.
(function () {
  'use strict';

  // The scheme and host of the edition's page address (LoadPath). Pages served by the client itself run
  // under the local scheme and cannot read it, so the edition's host is written here.
  var EDITION_PAGE_HOST = 'http://client.quenmar.net';
  var MUSIC_PAGE_PATH = '/local/device/WKZ-350RGB/setting.html';

  function pageHost() {
    var protocol = String(window.location.protocol);
    return protocol === 'http:' || protocol === 'https:' ? window.location.origin : EDITION_PAGE_HOST;
  }

  var button = document.getElementById('btnMusic');
  if (!button) return;
  button.addEventListener('click', function () {
    // "OpenView" answers nothing; the pop-up appears on its own.
    Bridge.call('OpenView', { Url: pageHost() + MUSIC_PAGE_PATH, width: '620', height: '470' }, {});
  });
})();
