// Opens the downloads and updates pop-up from the main page's title bar.
(function () {
  'use strict';
  var button = document.getElementById('btnUpdates');
  if (!button) return;
  button.addEventListener('click', function () {
    // "OpenView" answers nothing; the pop-up page appears on its own.
    Bridge.call('OpenView', { Url: Bridge.pageUrl('updates.html'), width: '560', height: '640' }, {});
  });
})();
