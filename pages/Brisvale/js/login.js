// Login page: hands over to the main page in a larger window, by itself or when the user presses Enter.
(function () {
  'use strict';

  var MAIN_WIDTH = 1000;
  var MAIN_HEIGHT = 680;
  var AUTO_DELAY_MS = 0;

  var notice = document.getElementById('notice');
  var hint = document.getElementById('loginHint');
  var enter = document.getElementById('btnEnter');
  var autoTimer = null;
  var sent = false;

  function showError(text) {
    notice.textContent = text;
    notice.className = 'notice error';
    enter.disabled = false;
    hint.textContent = 'Press Enter to try again.';
    sent = false;
  }

  function login() {
    if (sent) return;
    if (autoTimer !== null) {
      clearTimeout(autoTimer);
      autoTimer = null;
    }
    if (!Bridge.available()) {
      showError('The client is not reachable from this page.');
      return;
    }
    sent = true;
    enter.disabled = true;
    notice.textContent = '';
    notice.className = 'notice';
    hint.textContent = 'Opening the device page\u2026';
    // "LoginMain" never answers: the window switches to the main page. A failure answer is shown.
    Bridge.call('LoginMain', {
      Url: Bridge.pageUrl('main.html'),
      width: String(MAIN_WIDTH),
      height: String(MAIN_HEIGHT)
    }, {
      onFailure: function (code, text) { showError('Could not open the device page (' + code + '): ' + text); }
    });
  }

  PageWindow.setUpTitleBar();
  enter.addEventListener('click', login);
  Bridge.whenReady(function () {
    autoTimer = setTimeout(login, AUTO_DELAY_MS);
  }, function () {
    showError('The client is not reachable from this page.');
  });
})();
