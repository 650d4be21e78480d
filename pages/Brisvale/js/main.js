// Main page: lists the devices, shows and changes DPI, report rate and lighting, resets a device, shows the
// live input reports and keeps the page settings and the per-device configuration files.
(function () {
  'use strict';

  // A short name for a device: its vendor and product id from the Version text ("USB device 258A:2021").
  function deviceLabel(device) {
    var version = String(device.Version || '');
    if (/^[0-9A-Fa-f]{8}$/.test(version)) return 'USB device ' + version.substr(0, 4) + ':' + version.substr(4);
    return version || 'USB device';
  }

  var SETTINGS_DEFAULTS = {
    PageAccent: '#3fa7ff',
    PageReportLimit: '200',
    PageAutoRefresh: 'true',
    PageConfirmReset: 'true'
  };
  var CALL_TIMEOUT_MS = 8000;
  var RESET_CONFIRM_MS = 4000;

  var state = {
    devices: [],
    selected: null,
    driver: 'M2.0',
    settings: copy(SETTINGS_DEFAULTS),
    configText: '',
    currentStage: 0,
    reportsPaused: false,
    reportTotal: 0,
    reportsThisSecond: 0,
    reportQueue: [],
    reportFlushScheduled: false,
    resetArmedUntil: 0,
    refreshTimer: null
  };

  function $(id) {
    return document.getElementById(id);
  }

  function copy(object) {
    var result = {};
    var key;
    for (key in object) {
      if (Object.prototype.hasOwnProperty.call(object, key)) result[key] = object[key];
    }
    return result;
  }

  // ---- messages ----

  function report(text, kind) {
    var notice = $('notice');
    notice.textContent = text;
    notice.className = 'notice' + (kind ? ' ' + kind : '');
    $('statusLast').textContent = text;
    $('statusLast').className = kind === 'error' ? 'error' : '';
  }

  function failureText(what, code, text) {
    return what + ' failed' + (text ? ': ' + text : '') + ' (code ' + code + ')';
  }

  // A call whose failure is shown to the user.
  function call(funcName, args, what, onSuccess, onFailure) {
    Bridge.call(funcName, args, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: onSuccess,
      onFailure: function (code, text) {
        report(failureText(what, code, text), 'error');
        if (onFailure) onFailure(code, text);
      }
    });
  }

  // ---- page settings (conf.ini) ----

  function loadSettings(done) {
    var keys = Object.keys(SETTINGS_DEFAULTS);
    var left = keys.length;
    function finish() {
      left -= 1;
      if (left === 0) {
        applySettings();
        if (done) done();
      }
    }
    keys.forEach(function (key) {
      // A key that was never written answers a failure: its default applies.
      Bridge.call('ReadConf', { KeyName: key }, {
        timeoutMs: CALL_TIMEOUT_MS,
        onSuccess: function (value) { state.settings[key] = value; finish(); },
        onFailure: function () { state.settings[key] = SETTINGS_DEFAULTS[key]; finish(); }
      });
    });
  }

  function applySettings() {
    var accent = state.settings.PageAccent;
    if (/^#[0-9a-fA-F]{6}$/.test(accent)) document.documentElement.style.setProperty('--accent', accent);
    trimReports();
  }

  function reportLimit() {
    var n = parseInt(state.settings.PageReportLimit, 10);
    if (isNaN(n)) n = 200;
    return Math.max(20, Math.min(2000, n));
  }

  // ---- device list ----

  function refreshDevices() {
    $('btnRefresh').disabled = true;
    Bridge.listDevices(function (list) {
      $('btnRefresh').disabled = false;
      if (list === null) {
        report('The device list could not be read.', 'error');
        list = [];
      }
      setDevices(list);
    }, function (code, text) {
      $('btnRefresh').disabled = false;
      if (code !== -2) report(failureText('Reading the device list', code, text), 'error');
      setDevices([]);
    });
  }

  function setDevices(list) {
    state.devices = list;
    $('deviceCount').textContent = String(list.length);
    $('statusDevice').textContent = list.length === 1 ? '1 device' : list.length + ' devices';
    renderDeviceList();
    var keep = state.selected && findDevice(state.selected.Version);
    if (keep) {
      state.selected = keep;
      renderSelection();
      return;
    }
    if (list.length === 0) {
      state.selected = null;
      showDevice();
      return;
    }
    Bridge.call('ReadConf', { KeyName: 'PageLastDevice' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (version) { selectDevice((findDevice(version) || list[0]).Version); },
      onFailure: function () { selectDevice(list[0].Version); }
    });
  }

  function findDevice(version) {
    for (var i = 0; i < state.devices.length; i++) {
      if (state.devices[i].Version === version) return state.devices[i];
    }
    return null;
  }

  function renderDeviceList() {
    var container = $('deviceList');
    container.textContent = '';
    if (state.devices.length === 0) {
      var empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = 'No device connected.';
      container.appendChild(empty);
      return;
    }
    state.devices.forEach(function (device) {
      var item = document.createElement('div');
      item.className = 'device';
      item.setAttribute('data-version', device.Version);
      var name = document.createElement('div');
      name.className = 'name';
      name.textContent = deviceLabel(device);
      var sub = document.createElement('div');
      sub.className = 'sub';
      sub.textContent = device.Version + (device.Sn ? ' \u00b7 ' + device.Sn : '');
      item.appendChild(name);
      item.appendChild(sub);
      item.addEventListener('click', function () { selectDevice(device.Version); });
      container.appendChild(item);
    });
    renderSelection();
  }

  function renderSelection() {
    var items = $('deviceList').querySelectorAll('.device');
    for (var i = 0; i < items.length; i++) {
      var selected = state.selected && items[i].getAttribute('data-version') === state.selected.Version;
      items[i].className = 'device' + (selected ? ' selected' : '');
    }
  }

  function selectDevice(version) {
    var device = findDevice(version);
    if (!device) return;
    state.selected = device;
    state.configText = '';
    renderSelection();
    Bridge.call('WriteConf', { KeyName: 'PageLastDevice', WriteData: version }, {});
    Bridge.call('ReadConf', { KeyName: 'Driver_' + version }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (driver) { useDriver(Devices.isKnownDriver(driver) ? driver : Devices.guessDriver(version)); },
      onFailure: function () { useDriver(Devices.guessDriver(version)); }
    });
  }

  function useDriver(driver) {
    state.driver = driver;
    showDevice();
    ensureConfig();
    readDeviceValues();
  }

  // ---- overview ----

  function showDevice() {
    var device = state.selected;
    $('noDevice').className = device ? 'empty hidden' : 'empty';
    $('deviceDetails').className = device ? '' : 'hidden';
    var buttons = ['btnReset', 'btnDpiRead', 'btnRateApply', 'btnLightApply', 'btnConfigLoad', 'btnConfigDefault',
      'btnConfigSave'];
    buttons.forEach(function (id) { $(id).disabled = !device; });
    $('lightCurrent').textContent = '';
    $('mouseConfigLine').textContent = '';
    if (!device) {
      $('configPath').textContent = '-';
      $('configText').value = '';
      return;
    }
    $('deviceTitle').textContent = deviceLabel(device);
    var info = $('deviceInfo');
    info.textContent = '';
    [['Version', device.Version], ['Device id', device.DeviceId], ['Serial number', device.Sn],
      ['Mask', device.Mask], ['Firmware', device.LastVersionNum], ['Input reports', device.ReadDevice],
      ['Path', device.DevicePath]].forEach(function (pair) {
      var label = document.createElement('div');
      label.textContent = pair[0];
      var value = document.createElement('div');
      value.textContent = pair[1] === undefined || pair[1] === '' ? '-' : String(pair[1]);
      info.appendChild(label);
      info.appendChild(value);
    });
    $('driverSelect').value = state.driver;
    var isMouse = Devices.family(state.driver).kind === 'mouse';
    $('perfUnsupported').className = isMouse ? 'empty hidden' : 'empty';
    $('perfSettings').className = isMouse ? '' : 'hidden';
    $('configPath').textContent = Devices.configFileName(device.Version);
    renderDpiStages(null);
  }

  function onDriverChanged() {
    if (!state.selected) return;
    var driver = $('driverSelect').value;
    var version = state.selected.Version;
    call('WriteConf', { KeyName: 'Driver_' + version, WriteData: driver }, 'Saving the driver family', function () {
      report('Driver family ' + driver + ' kept for ' + version + '.', 'ok');
    });
    state.driver = driver;
    showDevice();
    readDeviceValues();
  }

  function onReset() {
    if (!state.selected) return;
    var now = Date.now();
    if (state.settings.PageConfirmReset === 'true' && now > state.resetArmedUntil) {
      state.resetArmedUntil = now + RESET_CONFIRM_MS;
      $('btnReset').textContent = 'Press again to reset';
      setTimeout(function () { $('btnReset').textContent = 'Reset device'; }, RESET_CONFIRM_MS);
      return;
    }
    state.resetArmedUntil = 0;
    $('btnReset').textContent = 'Reset device';
    var version = state.selected.Version;
    call('RestDevice', { Version: version }, 'Resetting the device', function () {
      report('Device ' + version + ' was reset.', 'ok');
      setTimeout(readDeviceValues, 500);
    });
  }

  // ---- performance: DPI and report rate ----

  function readDeviceValues() {
    var device = state.selected;
    if (!device || Devices.family(state.driver).kind !== 'mouse') {
      $('mouseConfigLine').textContent = '';
      return;
    }
    call('GetWindowsMouseConfig', { Version: device.Version }, 'Reading the device settings', function (text) {
      if (state.selected !== device) return;
      var config = Devices.parseMouseConfig(text);
      var stage = parseInt(config.curDpi, 10);
      state.currentStage = isNaN(stage) ? 0 : stage;
      var rate = String(parseInt(config.reporVal, 10));
      if ($('rateSelect').querySelector('option[value="' + rate + '"]')) $('rateSelect').value = rate;
      showLight(config.lightVal);
      $('mouseConfigLine').textContent = 'Device report rate value ' + (config.reporVal || '-') + ', active stage ' +
        (isNaN(stage) ? '-' : stage + 1) + '; pointer speed ' + (config.defaultMouseSpeed || '-') +
        ', wheel lines ' + (config.defaultScrollLinesY || '-') + '.';
      readDpiStages();
    });
  }

  function readDpiStages() {
    var device = state.selected;
    var values = [];
    function next(stage) {
      if (!device || state.selected !== device) return;
      if (stage >= Devices.DPI_STAGES) {
        renderDpiStages(values);
        return;
      }
      call('ReadDevicesDpiVal', { Version: device.Version, DpiIndex: String(stage) }, 'Reading DPI stage ' + (stage + 1),
        function (text) {
          var dpi = '';
          try {
            var parsed = JSON.parse(text);
            dpi = parsed && parsed.DpiXVal !== undefined ? String(parsed.DpiXVal) : '';
          } catch (e) {
            dpi = '';
          }
          values.push(dpi);
          next(stage + 1);
        }, function () { renderDpiStages(values); });
    }
    next(0);
  }

  function renderDpiStages(values) {
    var container = $('dpiStages');
    container.textContent = '';
    for (var stage = 0; stage < Devices.DPI_STAGES; stage++) {
      container.appendChild(dpiStageCard(stage, values && values[stage] !== undefined ? values[stage] : ''));
    }
  }

  function dpiStageCard(stage, value) {
    var card = document.createElement('div');
    card.className = 'dpi-stage' + (stage === state.currentStage ? ' current' : '');
    var title = document.createElement('div');
    title.textContent = 'Stage ' + (stage + 1) + (stage === state.currentStage ? ' (active)' : '');
    var input = document.createElement('input');
    input.type = 'number';
    input.min = '50';
    input.max = '16000';
    input.step = '50';
    input.value = value && value !== '0' ? value : '';
    input.placeholder = 'DPI';
    var shown = document.createElement('div');
    shown.className = 'value';
    shown.textContent = value ? 'device: ' + value : 'not read';
    var save = document.createElement('button');
    save.textContent = 'Save';
    save.disabled = !state.selected;
    save.addEventListener('click', function () { writeDpi(stage, input.value); });
    var use = document.createElement('button');
    use.textContent = 'Use';
    use.disabled = !state.selected;
    use.addEventListener('click', function () { useStage(stage); });
    card.appendChild(title);
    card.appendChild(input);
    card.appendChild(shown);
    card.appendChild(save);
    card.appendChild(document.createTextNode(' '));
    card.appendChild(use);
    return card;
  }

  function writeDpi(stage, value) {
    if (!state.selected) return;
    if (!(Number(value) > 0)) {
      report('Enter a DPI value for stage ' + (stage + 1) + '.', 'error');
      return;
    }
    var args = Devices.dpiWrite(state.selected.Version, state.driver, stage, value);
    writeSetting(args, 'DPI stage ' + (stage + 1), String(Devices.clampDpi(value)), readDpiStages);
  }

  function useStage(stage) {
    if (!state.selected) return;
    var args = Devices.currentStageWrite(state.selected.Version, state.driver, stage);
    writeSetting(args, 'Active DPI stage', args.Task, function () {
      state.currentStage = stage;
      readDeviceValues();
    });
  }

  function applyReportRate() {
    if (!state.selected) return;
    var args = Devices.reportRateWrite(state.selected.Version, state.driver, $('rateSelect').value);
    writeSetting(args, 'Report rate', args.Task, readDeviceValues);
  }

  // ---- lighting ----

  function showLight(lightVal) {
    var parts = String(lightVal || '').split(',');
    if (parts.length < 4) return;
    setRange('lightBrightness', parts[1]);
    setRange('lightSpeed', parts[2]);
    if ($('lightMode').querySelector('option[value="' + parseInt(parts[0], 10) + '"]')) {
      $('lightMode').value = String(parseInt(parts[0], 10));
    }
    if (/^[0-9a-fA-F]{6}$/.test(parts[3])) {
      $('lightColor').value = '#' + parts[3].toLowerCase();
      $('lightColorText').textContent = $('lightColor').value;
    }
    $('lightCurrent').textContent = 'Device: ' + lightVal;
  }

  function setRange(id, value) {
    var n = parseInt(value, 10);
    if (isNaN(n)) return;
    $(id).value = String(n);
    $(id + 'Text').textContent = $(id).value;
  }

  function applyLight() {
    if (!state.selected) return;
    var args = Devices.lightingWrite(state.selected.Version, state.driver, {
      mode: $('lightMode').value,
      brightness: $('lightBrightness').value,
      speed: $('lightSpeed').value,
      color: $('lightColor').value
    });
    writeSetting(args, 'Lighting', args.Task, readDeviceValues);
  }

  // ---- writes and the per-device configuration file ----

  // Writes one setting; onDone runs after a success (the readouts re-read what the device now holds).
  function writeSetting(args, what, configValue, onDone) {
    Bridge.call('WriteDevice', args, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function () {
        report(what + ' written to the device.', 'ok');
        rememberInConfig(args.Index, configValue);
        if (onDone) onDone();
      },
      onFailure: function (code, text) { report(failureText(what, code, text), 'error'); }
    });
  }

  function configPath() {
    return state.selected ? Devices.configFileName(state.selected.Version) : '';
  }

  // Reads the device's configuration file, and creates it when the device has none yet: the device code
  // finds a device's settings through this file.
  function ensureConfig() {
    var device = state.selected;
    if (!device) return;
    Bridge.call('ReadFileToStr', { FilePath: configPath(), Xpath: '/' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (text) {
        if (state.selected !== device) return;
        if (text.replace(/\s+/g, '') === '') {
          saveConfig(Devices.defaultConfig(device.Version, state.driver), 'Configuration file created.');
          return;
        }
        state.configText = text;
        $('configText').value = text;
      },
      onFailure: function () {
        if (state.selected !== device) return;
        saveConfig(Devices.defaultConfig(device.Version, state.driver), 'Configuration file created.');
      }
    });
  }

  function loadConfig() {
    if (!state.selected) return;
    call('ReadFileToStr', { FilePath: configPath(), Xpath: '/' }, 'Reading the configuration file', function (text) {
      state.configText = text;
      $('configText').value = text;
      report('Configuration file read.', 'ok');
    });
  }

  function saveConfig(text, message) {
    if (!state.selected) return;
    call('ModifyFileFromStr', { FilePath: configPath(), ContentStr: text }, 'Saving the configuration file',
      function () {
        state.configText = text;
        $('configText').value = text;
        if (message) report(message, 'ok');
      });
  }

  function saveConfigFromEditor() {
    var text = $('configText').value;
    if (typeof DOMParser === 'function') {
      var doc = new DOMParser().parseFromString(text, 'application/xml');
      if (doc.getElementsByTagName('parsererror').length > 0) {
        report('The configuration is not well-formed XML; nothing was saved.', 'error');
        return;
      }
    }
    saveConfig(text, 'Configuration file saved.');
  }

  function rememberInConfig(index, value) {
    if (!state.configText) return;
    var updated = Devices.setConfigValue(state.configText, index, value);
    if (updated !== null) saveConfig(updated, '');
  }

  // ---- live input reports ----

  function onDeviceData(args) {
    state.reportTotal += 1;
    state.reportsThisSecond += 1;
    if (state.reportsPaused) return;
    state.reportQueue.push(args.length > 0 ? String(args[0]) : '');
    if (state.reportQueue.length > reportLimit()) state.reportQueue.splice(0, state.reportQueue.length - reportLimit());
    if (!state.reportFlushScheduled) {
      state.reportFlushScheduled = true;
      window.requestAnimationFrame(flushReports);
    }
  }

  function flushReports() {
    state.reportFlushScheduled = false;
    var box = $('reports');
    var atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
    var fragment = document.createDocumentFragment();
    var time = new Date().toTimeString().substring(0, 8);
    state.reportQueue.forEach(function (text) {
      var line = document.createElement('div');
      var stamp = document.createElement('span');
      stamp.className = 'time';
      stamp.textContent = time;
      line.appendChild(stamp);
      line.appendChild(document.createTextNode(text));
      fragment.appendChild(line);
    });
    state.reportQueue = [];
    box.appendChild(fragment);
    trimReports();
    if (atBottom) box.scrollTop = box.scrollHeight;
  }

  function trimReports() {
    var box = $('reports');
    while (box.childNodes.length > reportLimit()) box.removeChild(box.firstChild);
  }

  function updateReportStats() {
    $('reportStats').textContent = state.reportTotal + ' reports, ' + state.reportsThisSecond + '/s';
    state.reportsThisSecond = 0;
  }

  // ---- events, tabs, start ----

  function onDevicesChanged() {
    report('Devices changed.', '');
    if (state.settings.PageAutoRefresh !== 'true') return;
    if (state.refreshTimer !== null) clearTimeout(state.refreshTimer);
    state.refreshTimer = setTimeout(function () {
      state.refreshTimer = null;
      refreshDevices();
    }, 400);
  }

  function onBrowserMsg(args) {
    if (args.length === 0) return;
    if (String(args[0]) === 'settingsChanged') loadSettings();
    else if (window.KeyRecorder) window.KeyRecorder.onMessage(args[0]);
  }

  function openSettings() {
    var main = String(window.location.href).split('#')[0];
    // "OpenView" answers nothing; the pop-up page appears on its own.
    Bridge.call('OpenView', {
      Url: Bridge.pageUrl('set.html') + '?main=' + encodeURIComponent(main),
      width: '440',
      height: '420'
    }, { onFailure: function (code, text) { report(failureText('Opening the settings', code, text), 'error'); } });
  }

  function showTab(name) {
    var buttons = $('tabs').querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      var tab = buttons[i].getAttribute('data-tab');
      buttons[i].className = tab === name ? 'active' : '';
      $('tab-' + tab).className = tab === name ? 'panel' : 'panel hidden';
    }
    if (name === 'config' && state.configText) $('configText').value = state.configText;
  }

  function wire() {
    var buttons = $('tabs').querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      (function (button) {
        button.addEventListener('click', function () { showTab(button.getAttribute('data-tab')); });
      })(buttons[i]);
    }
    $('btnRefresh').addEventListener('click', refreshDevices);
    $('btnSettings').addEventListener('click', openSettings);
    $('driverSelect').addEventListener('change', onDriverChanged);
    $('btnReset').addEventListener('click', onReset);
    $('btnDpiRead').addEventListener('click', readDeviceValues);
    $('btnRateApply').addEventListener('click', applyReportRate);
    $('btnLightApply').addEventListener('click', applyLight);
    $('lightColor').addEventListener('input', function () { $('lightColorText').textContent = $('lightColor').value; });
    $('lightBrightness').addEventListener('input', function () { $('lightBrightnessText').textContent = $('lightBrightness').value; });
    $('lightSpeed').addEventListener('input', function () { $('lightSpeedText').textContent = $('lightSpeed').value; });
    $('btnReportsPause').addEventListener('click', function () {
      state.reportsPaused = !state.reportsPaused;
      $('btnReportsPause').textContent = state.reportsPaused ? 'Resume' : 'Pause';
    });
    $('btnReportsClear').addEventListener('click', function () {
      $('reports').textContent = '';
      state.reportQueue = [];
      state.reportTotal = 0;
    });
    $('btnConfigLoad').addEventListener('click', loadConfig);
    $('btnConfigSave').addEventListener('click', saveConfigFromEditor);
    $('btnConfigDefault').addEventListener('click', function () {
      if (state.selected) $('configText').value = Devices.defaultConfig(state.selected.Version, state.driver);
    });
    window.addEventListener('focus', function () { if (Bridge.available()) loadSettings(); });
    setInterval(updateReportStats, 1000);
  }

  PageWindow.setUpTitleBar();
  wire();
  showDevice();
  renderDpiStages(null);
  Bridge.whenReady(function () {
    $('statusBridge').textContent = 'Connected';
    var events = Bridge.on('devicesChanged', onDevicesChanged);
    Bridge.on('onDeviceData', onDeviceData);
    Bridge.on('onBrowserMsg', onBrowserMsg);
    if (!events) report('Device events are not available; use Refresh to update the list.', 'error');
    loadSettings(refreshDevices);
  }, function () {
    $('statusBridge').textContent = 'Client not reachable';
    report('The client is not reachable from this page.', 'error');
    setDevices([]);
  });
})();
