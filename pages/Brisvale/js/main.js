// Main page: lists the devices, shows and changes DPI, report rate and lighting of the chosen device, resets it,
// shows the live input reports and keeps the page settings and the per-device configuration files.
//
// Every write names the device the user chose. A device that leaves stays chosen: its forms are disabled
// until it comes back, and nothing meant for it goes to another device. A write is reported as written only
// when the device answered it and, where the device can be read back, holds what the form shows.
(function () {
  'use strict';

  var SETTINGS_DEFAULTS = {
    PageAccent: '#3fa7ff',
    PageReportLimit: '200',
    PageAutoRefresh: 'true',
    PageConfirmReset: 'true'
  };
  var CALL_TIMEOUT_MS = 8000;
  var RESET_CONFIRM_MS = 4000;
  var DEVICES_CHANGED_SETTLE_MS = 400;
  // The pages are English; the tray menu follows conf.ini's "Language".
  var INTERFACE_LANGUAGE = 'en';

  var state = {
    devices: [],
    // The chosen device: { version, name, driver, known, present, ready, configText }.
    current: null,
    settings: copy(SETTINGS_DEFAULTS),
    tab: 'overview',
    currentStage: 0,
    resetArmedUntil: 0,
    refreshTimer: null
  };
  var reports = null;

  function $(id) {
    return document.getElementById(id);
  }

  function copy(object) {
    var result = {};
    Object.keys(object).forEach(function (key) { result[key] = object[key]; });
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

  function isCurrent(ctx) {
    return Boolean(ctx) && ctx === state.current && ctx.present;
  }

  // A call about one device: its answer is dropped when the user has chosen another device or the device
  // has left meanwhile; a failure is shown (onFailure may add to it).
  function deviceCall(ctx, funcName, args, what, onSuccess, onFailure) {
    Bridge.call(funcName, args, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (text) { if (isCurrent(ctx)) onSuccess(text); },
      onFailure: function (code, text) {
        if (!isCurrent(ctx)) return;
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
    if (reports) reports.limitChanged();
  }

  function reportLimit() {
    var n = parseInt(state.settings.PageReportLimit, 10);
    if (isNaN(n)) n = 200;
    return Math.max(20, Math.min(2000, n));
  }

  // The tray menu reads "Language" from conf.ini: it is set to the pages' language when it differs.
  function setTrayLanguage() {
    Bridge.call('ReadConf', { KeyName: 'Language' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (value) { if (value !== INTERFACE_LANGUAGE) writeLanguage(); },
      onFailure: writeLanguage
    });
    function writeLanguage() {
      Bridge.call('WriteConf', { KeyName: 'Language', WriteData: INTERFACE_LANGUAGE }, {});
    }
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
      // "GetDevicesList" answers nothing while no device is connected.
      if (code !== -2) report(failureText('Reading the device list', code, text), 'error');
      setDevices([]);
    });
  }

  function setDevices(list) {
    state.devices = list;
    $('deviceCount').textContent = String(list.length);
    $('statusDevice').textContent = list.length === 1 ? '1 device' : list.length + ' devices';
    var ctx = state.current;
    renderDeviceList();
    if (ctx) {
      var here = findDevice(ctx.version) !== null;
      if (here && !ctx.present) {
        report(ctx.name + ' is connected again.', 'ok');
        selectDevice(ctx.version);
      } else if (!here && ctx.present) {
        ctx.present = false;
        showDevice();
        report(ctx.name + ' was unplugged.', 'error');
      }
      return;
    }
    if (list.length === 0) {
      showDevice();
      return;
    }
    Bridge.call('ReadConf', { KeyName: 'PageLastDevice' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (version) { if (!state.current) selectDevice((findDevice(version) || list[0]).Version); },
      onFailure: function () { if (!state.current) selectDevice(list[0].Version); }
    });
  }

  function findDevice(version) {
    for (var i = 0; i < state.devices.length; i++) {
      if (state.devices[i].Version === version) return state.devices[i];
    }
    return null;
  }

  function deviceItem(version, sub, absent) {
    var item = document.createElement('div');
    item.className = 'device' + (absent ? ' absent' : '') +
      (state.current && state.current.version === version ? ' selected' : '');
    item.setAttribute('data-version', version);
    var name = document.createElement('div');
    name.className = 'name';
    name.textContent = Devices.identify(version).name;
    var line = document.createElement('div');
    line.className = 'sub';
    line.textContent = sub;
    item.appendChild(name);
    item.appendChild(line);
    if (!absent) item.addEventListener('click', function () { selectDevice(version); });
    return item;
  }

  function renderDeviceList() {
    var container = $('deviceList');
    container.textContent = '';
    state.devices.forEach(function (device) {
      container.appendChild(deviceItem(device.Version, device.Version + (device.Sn ? ' \u00b7 ' + device.Sn : ''),
        false));
    });
    // The chosen device stays in the list while it is away.
    var ctx = state.current;
    if (ctx && !findDevice(ctx.version)) container.appendChild(deviceItem(ctx.version, 'not connected', true));
    if (!container.firstChild) {
      var empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = 'No device connected.';
      container.appendChild(empty);
    }
  }

  function selectDevice(version) {
    if (!findDevice(version)) return;
    var who = Devices.identify(version);
    var ctx = { version: version, name: who.name, driver: '', known: who.known, present: true, ready: false,
      configText: '' };
    state.current = ctx;
    state.currentStage = 0;
    renderDeviceList();
    showDevice();
    Bridge.call('WriteConf', { KeyName: 'PageLastDevice', WriteData: version }, {});
    Bridge.call('ReadConf', { KeyName: 'Driver_' + version }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (kept) { useFamily(ctx, kept); },
      onFailure: function () { useFamily(ctx, ''); }
    });
  }

  // Takes the device's family (the user's choice counts only for devices the pages do not know), keeps it
  // in conf.ini where the other pages look for it, and makes the device's configuration file fit it.
  function useFamily(ctx, kept) {
    if (!isCurrent(ctx)) return;
    ctx.driver = Devices.identify(ctx.version, kept).driver;
    ctx.ready = false;
    if (ctx.driver && ctx.driver !== kept) {
      Bridge.call('WriteConf', { KeyName: 'Driver_' + ctx.version, WriteData: ctx.driver }, {});
    }
    showDevice();
    if (!ctx.driver) {
      report('Choose the driver family of ' + ctx.name + ' before changing its settings.', '');
      return;
    }
    // The forms open once they show what the device holds.
    ensureConfig(ctx, function () {
      readDeviceValues(ctx, function () {
        ctx.ready = true;
        showDevice();
      });
    });
  }

  function onDriverChanged() {
    var ctx = state.current;
    var driver = $('driverSelect').value;
    if (!ctx || !ctx.present || ctx.known || !Devices.isKnownDriver(driver)) return;
    deviceCall(ctx, 'WriteConf', { KeyName: 'Driver_' + ctx.version, WriteData: driver }, 'Saving the driver family',
      function () {
        report('Driver family ' + driver + ' kept for ' + ctx.name + '.', 'ok');
        useFamily(ctx, driver);
      });
  }

  // ---- overview and forms ----

  function setFormsEnabled(enabled) {
    ['tab-performance', 'tab-lighting', 'tab-config'].forEach(function (id) {
      var controls = $(id).querySelectorAll('input, select, button, textarea');
      for (var i = 0; i < controls.length; i++) controls[i].disabled = !enabled;
    });
    $('btnReset').disabled = !enabled;
  }

  function showDevice() {
    var ctx = state.current;
    $('noDevice').className = ctx ? 'empty hidden' : 'empty';
    $('deviceDetails').className = ctx ? '' : 'hidden';
    $('deviceGone').className = ctx && !ctx.present ? 'notice error' : 'notice error hidden';
    var f = ctx ? Devices.family(ctx.driver) : null;
    setFormsEnabled(Boolean(ctx && ctx.present && ctx.ready && f));
    if (!ctx) {
      $('configPath').textContent = '-';
      $('configText').value = '';
      return;
    }
    $('deviceGone').textContent = ctx.name + ' is not connected. Its settings are kept for it and nothing is ' +
      'written until it is plugged in again.';
    $('deviceTitle').textContent = ctx.name;
    showDeviceInfo(findDevice(ctx.version) || { Version: ctx.version });
    $('driverSelect').value = ctx.driver;
    $('driverSelect').disabled = ctx.known || !ctx.present;
    $('driverNote').textContent = ctx.known ? 'A supported device: its family is known.' :
      'Choose the family whose settings this device uses.';
    var hasDpi = Boolean(f && f.dpi);
    $('perfUnsupported').className = hasDpi || !f ? 'empty hidden' : 'empty';
    $('perfSettings').className = hasDpi ? '' : 'hidden';
    $('configPath').textContent = Devices.configFileName(ctx.version);
  }

  function showDeviceInfo(device) {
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
  }

  function onReset() {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var now = Date.now();
    if (state.settings.PageConfirmReset === 'true' && now > state.resetArmedUntil) {
      state.resetArmedUntil = now + RESET_CONFIRM_MS;
      $('btnReset').textContent = 'Press again to reset';
      setTimeout(function () { $('btnReset').textContent = 'Reset device'; }, RESET_CONFIRM_MS);
      return;
    }
    state.resetArmedUntil = 0;
    $('btnReset').textContent = 'Reset device';
    deviceCall(ctx, 'RestDevice', { Version: ctx.version }, 'Resetting the device', function () {
      report(ctx.name + ' was reset to its factory settings.', 'ok');
      // The configuration file starts again from the factory values the device now holds.
      saveConfig(ctx, Devices.defaultConfig(ctx.version, ctx.driver), '', function () { readDeviceValues(ctx); });
    }, function () { checkPresent(ctx); });
  }

  // ---- reading the device ----

  // Reads what the device's family holds and shows it in the forms; the configuration file keeps it. onShown
  // runs once the forms show it.
  function readDeviceValues(ctx, onShown) {
    var f = Devices.family(ctx.driver);
    var shown = onShown || function () {};
    $('lightCurrent').textContent = '';
    $('mouseConfigLine').textContent = '';
    if (!f.readBack) {
      showWrittenValues(ctx);
      shown();
      return;
    }
    if (f.kind === 'keyboard') {
      readLight(ctx, function (light) {
        showLight(light);
        keepInConfig(ctx, lightRecord(ctx, light));
        shown();
      });
      return;
    }
    readMouseConfig(ctx, function (config, light) {
      var stage = parseInt(config.curDpi, 10);
      state.currentStage = isNaN(stage) ? 0 : stage;
      showReportRate(config.reporVal);
      showLight(light);
      $('mouseConfigLine').textContent = 'Device report rate value ' + (config.reporVal || '-') + ', active stage ' +
        (isNaN(stage) ? '-' : stage + 1) + '; pointer speed ' + (config.defaultMouseSpeed || '-') +
        ', wheel lines ' + (config.defaultScrollLinesY || '-') + '.';
      readDpiStages(ctx, function (values) {
        var record = lightRecord(ctx, light);
        record[Devices.REPORT_RATE_INDEX] = Devices.byteItem(config.reporVal);
        record[Devices.CURRENT_DPI_INDEX] = Devices.byteItem(state.currentStage);
        values.forEach(function (dpi, i) { record[Devices.DPI_FIRST_INDEX + i] = dpi; });
        keepInConfig(ctx, record);
        shown();
      });
    });
  }

  // onRead(config, light): the mouse configuration text and the lighting it reads as.
  function readMouseConfig(ctx, onRead) {
    deviceCall(ctx, 'GetWindowsMouseConfig', { Version: ctx.version }, 'Reading the device settings', function (text) {
      var config = Devices.parseMouseConfig(text);
      // Red, read alone, tells apart the colours the readout's colour text can stand for.
      deviceCall(ctx, 'ReadDevicesDpiVal', { Version: ctx.version, DpiIndex: Devices.family(ctx.driver).light.index },
        'Reading the lighting', function (dpiText) { onRead(config, Devices.mouseLight(config.lightVal, dpiText)); });
    });
  }

  function readLight(ctx, onRead) {
    if (Devices.family(ctx.driver).light.reader === 'keyboard') {
      deviceCall(ctx, 'GetWindowsKeyboreadConfig', { Version: ctx.version }, 'Reading the lighting', function (text) {
        onRead(Devices.keyboardLight(text));
      });
      return;
    }
    readMouseConfig(ctx, function (config, light) { onRead(light); });
  }

  function readDpiStages(ctx, onRead) {
    var values = [];
    function next(stage) {
      if (stage >= Devices.DPI_STAGES) {
        renderDpiStages(values);
        if (onRead) onRead(values);
        return;
      }
      deviceCall(ctx, 'ReadDevicesDpiVal', { Version: ctx.version, DpiIndex: String(stage) },
        'Reading DPI stage ' + (stage + 1), function (text) {
          values.push(Devices.dpiOf(text));
          next(stage + 1);
        }, function () { renderDpiStages(values); });
    }
    next(0);
  }

  // The configuration record of a lighting readout: only a colour the readout names for certain.
  function lightRecord(ctx, light) {
    var record = {};
    if (light && light.colours.length === 1) {
      record[Devices.family(ctx.driver).light.index] = Devices.lightingWrite(ctx.version, ctx.driver, {
        mode: light.mode, brightness: light.brightness, speed: light.speed, color: light.colours[0]
      }).Task;
    }
    return record;
  }

  // The address-written mice keep their settings in memory the client cannot read: the forms show what was
  // last written to them, as the configuration file keeps it.
  function showWrittenValues(ctx) {
    var values = [];
    for (var i = 0; i < Devices.DPI_STAGES; i++) {
      values.push(Devices.modeValue(ctx.configText, Devices.DPI_FIRST_INDEX + i) || '');
    }
    renderDpiStages(values, 'last written: ');
    var rate = Devices.modeValue(ctx.configText, Devices.REPORT_RATE_INDEX);
    if (rate) showReportRate(String(parseInt(rate, 16)));
    $('mouseConfigLine').textContent = 'This mouse keeps its settings in memory the client cannot read back: ' +
      'the values shown are the ones last written to it.';
  }

  // ---- performance: DPI and report rate ----

  function renderDpiStages(values, prefix) {
    var container = $('dpiStages');
    container.textContent = '';
    for (var stage = 0; stage < Devices.DPI_STAGES; stage++) {
      container.appendChild(dpiStageCard(stage, values && values[stage] !== undefined ? values[stage] : '',
        prefix || 'device: '));
    }
    if (!isCurrent(state.current) || !state.current.ready) setFormsEnabled(false);
  }

  function dpiStageCard(stage, value, prefix) {
    var card = document.createElement('div');
    card.className = 'dpi-stage' + (stage === state.currentStage ? ' current' : '');
    var title = document.createElement('div');
    title.textContent = 'Stage ' + (stage + 1) + (stage === state.currentStage ? ' (active)' : '');
    var input = document.createElement('input');
    input.type = 'number';
    input.min = String(Devices.DPI_MIN);
    input.max = String(Devices.DPI_MAX);
    input.step = String(Devices.DPI_STEP);
    input.value = value && value !== '0' ? value : '';
    input.placeholder = 'DPI';
    input.addEventListener('input', function () { Fields.showProblem(input, ''); });
    var shown = document.createElement('div');
    shown.className = 'value';
    shown.textContent = value ? prefix + value : 'not read';
    var save = document.createElement('button');
    save.textContent = 'Save';
    save.addEventListener('click', function () { writeDpi(stage, input); });
    var use = document.createElement('button');
    use.textContent = 'Use';
    use.addEventListener('click', function () { useStage(stage); });
    card.appendChild(title);
    card.appendChild(input);
    card.appendChild(shown);
    card.appendChild(save);
    card.appendChild(document.createTextNode(' '));
    card.appendChild(use);
    return card;
  }

  function writeDpi(stage, input) {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var problem = Devices.dpiProblem(input.value);
    Fields.showProblem(input, problem);
    if (problem) {
      report('DPI stage ' + (stage + 1) + ' was not written: ' + problem, 'error');
      return;
    }
    var dpi = String(Fields.integerOf(input.value));
    writeSetting(ctx, Devices.dpiWrite(ctx.version, ctx.driver, stage, dpi), 'DPI stage ' + (stage + 1), dpi,
      function (done) {
        deviceCall(ctx, 'ReadDevicesDpiVal', { Version: ctx.version, DpiIndex: String(stage) }, 'Reading back',
          function (text) { done(Devices.dpiOf(text) === dpi, 'DPI ' + Devices.dpiOf(text)); });
      }, function () { readDpiStages(ctx); });
  }

  function useStage(stage) {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var args = Devices.currentStageWrite(ctx.version, ctx.driver, stage);
    writeSetting(ctx, args, 'Active DPI stage', args.Task, function (done) {
      readMouseConfig(ctx, function (config) {
        done(parseInt(config.curDpi, 10) === stage, 'stage ' + (parseInt(config.curDpi, 10) + 1));
      });
    }, function () {
      state.currentStage = stage;
      readDeviceValues(ctx);
    });
  }

  // Shows the device's report rate; a value that is none of the choices is shown as such, never as the
  // choice of another device.
  function showReportRate(value) {
    var select = $('rateSelect');
    var rate = String(parseInt(value, 10));
    var unknown = select.querySelector('option[data-unknown]');
    if (select.querySelector('option[value="' + rate + '"]:not([data-unknown])')) {
      if (unknown) select.removeChild(unknown);
      select.value = rate;
      return;
    }
    if (!unknown) {
      unknown = document.createElement('option');
      unknown.setAttribute('data-unknown', 'true');
      unknown.disabled = true;
      select.insertBefore(unknown, select.firstChild);
    }
    unknown.value = '';
    unknown.textContent = 'Not read';
    if (!isNaN(parseInt(value, 10))) unknown.textContent = 'Device value ' + rate + ' (none of these)';
    select.value = '';
  }

  function applyReportRate() {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var code = $('rateSelect').value;
    if (!code) {
      Fields.showProblem($('rateSelect'), 'Choose a polling rate.');
      return;
    }
    Fields.showProblem($('rateSelect'), '');
    var args = Devices.reportRateWrite(ctx.version, ctx.driver, code);
    writeSetting(ctx, args, 'Report rate', args.Task, function (done) {
      readMouseConfig(ctx, function (config) {
        done(String(parseInt(config.reporVal, 10)) === code, 'report rate value ' + config.reporVal);
      });
    }, function () { readDeviceValues(ctx); });
  }

  // ---- lighting ----

  // Shows a lighting readout in the form: the colour the device holds (when its readout can stand for more
  // than one colour, the one the form already shows if it is among them).
  function showLight(light) {
    if (!light) {
      $('lightCurrent').textContent = 'The lighting could not be read.';
      return;
    }
    if ($('lightMode').querySelector('option[value="' + light.mode + '"]')) $('lightMode').value = String(light.mode);
    setRange('lightBrightness', light.brightness);
    setRange('lightSpeed', light.speed);
    var shown = $('lightColor').value.toLowerCase();
    var colour = light.colours.indexOf(shown) >= 0 ? shown : light.colours[0];
    if (colour) {
      $('lightColor').value = colour;
      $('lightColorText').textContent = colour;
    }
    $('lightCurrent').textContent = 'Device: ' + describeLight(light) + '.';
  }

  function describeLight(light) {
    if (!light) return 'lighting that could not be read';
    var text = 'effect ' + light.mode + ', brightness ' + light.brightness + ', speed ' + light.speed;
    if (light.colours.length === 1) return text + ', colour ' + light.colours[0];
    if (light.colours.length > 1) return text + ', colour one of ' + light.colours.join(', ');
    return text + ', colour unreadable';
  }

  function setRange(id, value) {
    var n = parseInt(value, 10);
    if (isNaN(n)) return;
    $(id).value = String(n);
    $(id + 'Text').textContent = $(id).value;
  }

  function applyLight() {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var light = {
      mode: $('lightMode').value,
      brightness: $('lightBrightness').value,
      speed: $('lightSpeed').value,
      color: $('lightColor').value
    };
    var args = Devices.lightingWrite(ctx.version, ctx.driver, light);
    writeSetting(ctx, args, 'Lighting', args.Task, function (done) {
      readLight(ctx, function (read) {
        showLight(read);
        done(Devices.lightMatches(read, light), describeLight(read));
      });
    }, null);
  }

  // ---- writes and the per-device configuration file ----

  // Writes one setting to the chosen device. verify(done) reads the setting back where the family allows
  // and calls done(holds, whatTheDeviceHolds); only then is the write reported as written and kept in the
  // configuration file. onDone runs after a write the device answered.
  function writeSetting(ctx, args, what, configValue, verify, onDone) {
    var f = Devices.family(ctx.driver);
    deviceCall(ctx, 'WriteDevice', args, what, function () {
      function written(holds, held) {
        if (!holds) {
          report(what + ' was sent, but the device holds ' + held + ', not what the form shows.', 'error');
        } else {
          report(what + (f.readBack ? ' written to the device.' :
            ' written to the device (it cannot report its settings back).'), 'ok');
          var record = {};
          record[args.Index] = configValue;
          keepInConfig(ctx, record);
        }
        if (onDone) onDone();
      }
      if (f.readBack) verify(written);
      else written(true, '');
    }, function () { checkPresent(ctx); });
  }

  // After a failed call: when the device is no longer listed, the user is told so.
  function checkPresent(ctx) {
    Bridge.listDevices(function (list) {
      if (list && !list.some(function (d) { return d.Version === ctx.version; })) setDevices(list);
    }, function (code) {
      if (code === -2) setDevices([]);
    });
  }

  function configPath(ctx) {
    return Devices.configFileName(ctx.version);
  }

  // Makes sure the device has a configuration file of its family, and then runs done: the device code finds
  // a device's settings through this file, and a file made for another family would have it write the
  // wrong settings.
  function ensureConfig(ctx, done) {
    function create() {
      saveConfig(ctx, Devices.defaultConfig(ctx.version, ctx.driver), 'Configuration file made for ' +
        Devices.family(ctx.driver).label + '.', done);
    }
    Bridge.call('ReadFileToStr', { FilePath: configPath(ctx), Xpath: '/' }, {
      timeoutMs: CALL_TIMEOUT_MS,
      onSuccess: function (text) {
        if (!isCurrent(ctx)) return;
        if (!Devices.configFits(text, ctx.version, ctx.driver)) {
          create();
          return;
        }
        ctx.configText = text;
        $('configText').value = text;
        done();
      },
      onFailure: function () { if (isCurrent(ctx)) create(); }
    });
  }

  function saveConfig(ctx, text, message, onSaved) {
    deviceCall(ctx, 'ModifyFileFromStr', { FilePath: configPath(ctx), ContentStr: text },
      'Saving the configuration file', function () {
        ctx.configText = text;
        $('configText').value = text;
        if (message) report(message, 'ok');
        if (onSaved) onSaved();
      });
  }

  // Keeps values ({index: value}) in the device's configuration file; it is written only when they change it.
  function keepInConfig(ctx, values) {
    if (!ctx.configText || Object.keys(values).length === 0) return;
    var updated = Devices.setConfigValues(ctx.configText, values);
    if (updated === null || updated === ctx.configText) return;
    // The next change builds on this one even before the client has stored it.
    ctx.configText = updated;
    saveConfig(ctx, updated, '');
  }

  function loadConfig() {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    deviceCall(ctx, 'ReadFileToStr', { FilePath: configPath(ctx), Xpath: '/' }, 'Reading the configuration file',
      function (text) {
        ctx.configText = text;
        $('configText').value = text;
        report('Configuration file read.', 'ok');
      });
  }

  function saveConfigFromEditor() {
    var ctx = state.current;
    if (!isCurrent(ctx)) return;
    var text = $('configText').value;
    if (typeof DOMParser === 'function') {
      var doc = new DOMParser().parseFromString(text, 'application/xml');
      if (doc.getElementsByTagName('parsererror').length > 0) {
        report('The configuration is not well-formed XML; nothing was saved.', 'error');
        return;
      }
    }
    saveConfig(ctx, text, 'Configuration file saved.');
  }

  // ---- events, tabs, start ----

  function onDeviceData(args) {
    reports.add(args.length > 0 ? String(args[0]) : '');
  }

  function onDevicesChanged() {
    report('Devices changed.', '');
    if (state.settings.PageAutoRefresh !== 'true') return;
    if (state.refreshTimer !== null) clearTimeout(state.refreshTimer);
    state.refreshTimer = setTimeout(function () {
      state.refreshTimer = null;
      refreshDevices();
    }, DEVICES_CHANGED_SETTLE_MS);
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

  function reportsVisible() {
    return state.tab === 'reports' && !document.hidden;
  }

  function showTab(name) {
    state.tab = name;
    var buttons = $('tabs').querySelectorAll('button');
    for (var i = 0; i < buttons.length; i++) {
      var tab = buttons[i].getAttribute('data-tab');
      buttons[i].className = tab === name ? 'active' : '';
      $('tab-' + tab).className = tab === name ? 'panel' : 'panel hidden';
    }
    // A message belongs to the tab it was given on.
    report('', '');
    if (name === 'config' && state.current && state.current.configText) $('configText').value = state.current.configText;
    reports.setVisible(reportsVisible());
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
    $('btnDpiRead').addEventListener('click', function () {
      if (isCurrent(state.current)) readDeviceValues(state.current);
    });
    $('btnRateApply').addEventListener('click', applyReportRate);
    $('btnLightApply').addEventListener('click', applyLight);
    $('lightColor').addEventListener('input', function () { $('lightColorText').textContent = $('lightColor').value; });
    $('lightBrightness').addEventListener('input', function () { $('lightBrightnessText').textContent = $('lightBrightness').value; });
    $('lightSpeed').addEventListener('input', function () { $('lightSpeedText').textContent = $('lightSpeed').value; });
    $('btnReportsPause').addEventListener('click', function () {
      var paused = $('btnReportsPause').textContent === 'Pause';
      reports.setPaused(paused);
      $('btnReportsPause').textContent = paused ? 'Resume' : 'Pause';
    });
    $('btnReportsClear').addEventListener('click', function () { reports.clear(); });
    $('btnConfigLoad').addEventListener('click', loadConfig);
    $('btnConfigSave').addEventListener('click', saveConfigFromEditor);
    $('btnConfigDefault').addEventListener('click', function () {
      var ctx = state.current;
      if (ctx && ctx.driver) $('configText').value = Devices.defaultConfig(ctx.version, ctx.driver);
    });
    window.addEventListener('focus', function () { if (Bridge.available()) loadSettings(); });
    document.addEventListener('visibilitychange', function () { reports.setVisible(reportsVisible()); });
  }

  reports = ReportLog.create({ box: $('reports'), stats: $('reportStats'), limit: reportLimit });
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
    setTrayLanguage();
    loadSettings(refreshDevices);
  }, function () {
    $('statusBridge').textContent = 'Client not reachable';
    report('The client is not reachable from this page.', 'error');
    setDevices([]);
  });
})();
