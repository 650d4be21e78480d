// Settings pop-up: edits the main page's settings in conf.ini, tells the main page, and closes itself.
(function () {
  'use strict';

  var CALL_TIMEOUT_MS = 8000;
  var ACCENTS = ['#3fa7ff', '#46c97a', '#ffb020', '#ff5c8a', '#a77bff'];
  var FIELDS = { reportLimit: 'PageReportLimit', autoRefresh: 'PageAutoRefresh', confirmReset: 'PageConfirmReset' };
  var DEFAULTS = { PageAccent: '#3fa7ff', PageReportLimit: '200', PageAutoRefresh: 'true', PageConfirmReset: 'true' };

  var accent = DEFAULTS.PageAccent;

  function $(id) {
    return document.getElementById(id);
  }

  function report(text, kind) {
    $('notice').textContent = text;
    $('notice').className = 'notice' + (kind ? ' ' + kind : '');
  }

  // The main page's address, passed in this page's query.
  function mainUrl() {
    var match = /[?&]main=([^&#]*)/.exec(String(window.location.search || ''));
    if (!match) return '';
    try {
      return decodeURIComponent(match[1]);
    } catch (e) {
      return '';
    }
  }

  function renderSwatches() {
    var box = $('swatches');
    box.textContent = '';
    ACCENTS.forEach(function (color) {
      var swatch = document.createElement('button');
      swatch.className = 'swatch' + (color === accent ? ' selected' : '');
      swatch.style.background = color;
      swatch.title = color;
      swatch.addEventListener('click', function () {
        accent = color;
        document.documentElement.style.setProperty('--accent', color);
        renderSwatches();
      });
      box.appendChild(swatch);
    });
  }

  function load() {
    Object.keys(DEFAULTS).forEach(function (key) {
      Bridge.call('ReadConf', { KeyName: key }, {
        timeoutMs: CALL_TIMEOUT_MS,
        onSuccess: function (value) { show(key, value); },
        onFailure: function () { show(key, DEFAULTS[key]); }
      });
    });
  }

  function show(key, value) {
    if (key === 'PageAccent') {
      if (/^#[0-9a-fA-F]{6}$/.test(value)) {
        accent = value;
        document.documentElement.style.setProperty('--accent', value);
      }
      renderSwatches();
      return;
    }
    Object.keys(FIELDS).forEach(function (id) {
      if (FIELDS[id] === key && $(id).querySelector('option[value="' + value + '"]')) $(id).value = value;
    });
  }

  function close() {
    // "CloseView" answers nothing: the pop-up goes away.
    Bridge.call('CloseView', {}, {});
  }

  function save() {
    var values = { PageAccent: accent };
    Object.keys(FIELDS).forEach(function (id) { values[FIELDS[id]] = $(id).value; });
    var keys = Object.keys(values);
    var left = keys.length;
    var failed = false;
    $('btnSave').disabled = true;
    keys.forEach(function (key) {
      Bridge.call('WriteConf', { KeyName: key, WriteData: values[key] }, {
        timeoutMs: CALL_TIMEOUT_MS,
        onSuccess: finish,
        onFailure: function (code, text) {
          failed = true;
          report('Saving ' + key + ' failed: ' + text + ' (code ' + code + ')', 'error');
          finish();
        }
      });
    });
    function finish() {
      left -= 1;
      if (left > 0) return;
      $('btnSave').disabled = false;
      if (failed) return;
      var main = mainUrl();
      if (!main) {
        close();
        return;
      }
      Bridge.call('SendMsgToMainBrowser', { url: main, msg: 'settingsChanged' }, {
        timeoutMs: CALL_TIMEOUT_MS,
        onSuccess: close,
        onFailure: close
      });
    }
  }

  PageWindow.setUpTitleBar({ onClose: close });
  renderSwatches();
  $('btnCancel').addEventListener('click', close);
  $('btnSave').addEventListener('click', save);
  Bridge.whenReady(load, function () { report('The client is not reachable from this page.', 'error'); });
})();
