// Device knowledge of the pages: driver families, the "WriteDevice" arguments for each setting, the text of
// "GetWindowsMouseConfig" and the per-device configuration file. Pure functions, no calls to the client.
(function (global) {
  'use strict';

  // Where each driver family keeps its lighting: property index, the TaskType that passes the value on as
  // it is, and the number of byte items the property takes.
  var FAMILIES = {
    'M1.0': { kind: 'mouse', lightIndex: '42', lightType: 'Light', lightItems: 10 },
    'M2.0': { kind: 'mouse', lightIndex: '42', lightType: 'Light', lightItems: 10 },
    'M4.0': { kind: 'mouse', lightIndex: '42', lightType: 'Light', lightItems: 10 },
    // Address-written mice: an empty TaskType lets the device code add the check bytes to six values.
    'W1.0': { kind: 'mouse', lightIndex: '42', lightType: '', lightItems: 6 },
    'K1.0': { kind: 'keyboard', lightIndex: '21', lightType: 'Light', lightItems: 11 },
    'K2.0': { kind: 'keyboard', lightIndex: '21', lightType: 'Light', lightItems: 10 }
  };
  var DEFAULT_DRIVER = 'M2.0';
  var DPI_STAGES = 5;
  var DPI_FIRST_INDEX = 50;
  var CURRENT_DPI_INDEX = '48';
  var REPORT_RATE_INDEX = '40';
  var DPI_MIN = 50;
  var DPI_MAX = 16000;
  // "SwitchProfile" hands its value to the device unchanged: used for the one-byte settings.
  var RAW_VALUE_TYPE = 'SwitchProfile';

  var MOUSE_CONFIG_KEYS = ['reporVal', 'curDpi', 'DpiXVal', 'DpiYVal', 'lightVal', 'jittersVal', 'soundVal',
    'defaultMouseAccel', 'defaultScrollLinesX', 'defaultMouseSpeed', 'defaultMouseDoubleClick',
    'defaultScrollLinesY'];

  function family(driver) {
    return FAMILIES[driver] || FAMILIES[DEFAULT_DRIVER];
  }

  function isKnownDriver(driver) {
    return Object.prototype.hasOwnProperty.call(FAMILIES, driver);
  }

  // Devices with the ids 25A7FA00 to 25A7FAFF are written by address.
  function isAddressWritten(version) {
    if (!/^[0-9a-fA-F]+$/.test(String(version || ''))) return false;
    return Math.floor(parseInt(version, 16) / 256) === 0x25A7FA;
  }

  function guessDriver(version) {
    return isAddressWritten(version) ? 'W1.0' : DEFAULT_DRIVER;
  }

  function byteItem(value) {
    var n = Math.max(0, Math.min(255, Math.round(Number(value) || 0)));
    return '0x' + ('0' + n.toString(16)).slice(-2);
  }

  function clampDpi(dpi) {
    var n = Math.round((Number(dpi) || 0) / 50) * 50;
    return Math.max(DPI_MIN, Math.min(DPI_MAX, n));
  }

  function writeArgs(version, driver, index, task, taskType) {
    return {
      Version: String(version),
      DriverVersion: String(driver),
      Index: String(index),
      Task: String(task),
      TaskType: String(taskType),
      TaskCount: '1',
      TaskDelay: '0',
      TaskManner: '0x00'
    };
  }

  function dpiWrite(version, driver, stage, dpi) {
    var value = clampDpi(dpi);
    return writeArgs(version, driver, DPI_FIRST_INDEX + stage, '1|' + value + '|' + value, 'DPI');
  }

  function currentStageWrite(version, driver, stage) {
    return writeArgs(version, driver, CURRENT_DPI_INDEX, byteItem(stage), RAW_VALUE_TYPE);
  }

  function reportRateWrite(version, driver, code) {
    return writeArgs(version, driver, REPORT_RATE_INDEX, byteItem(code), RAW_VALUE_TYPE);
  }

  // "#rrggbb" to three numbers; black for anything else.
  function colorBytes(color) {
    var match = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(String(color || ''));
    if (!match) return [0, 0, 0];
    return [parseInt(match[1], 16), parseInt(match[2], 16), parseInt(match[3], 16)];
  }

  // light: { mode, brightness, speed, color: "#rrggbb" }.
  function lightingWrite(version, driver, light) {
    var f = family(driver);
    var rgb = colorBytes(light.color);
    var values = [light.mode, light.brightness, light.speed, rgb[0], rgb[1], rgb[2]];
    var items = [];
    var i;
    for (i = 0; i < values.length; i++) items.push(byteItem(values[i]));
    while (items.length < f.lightItems) items.push('0x00');
    return writeArgs(version, driver, f.lightIndex, items.join(','), f.lightType);
  }

  // The items of "GetWindowsMouseConfig": each key is found by its name and colon, since some values hold
  // commas themselves.
  function parseMouseConfig(text) {
    var source = String(text || '');
    var found = [];
    var result = {};
    var i;
    for (i = 0; i < MOUSE_CONFIG_KEYS.length; i++) {
      var at = source.indexOf(MOUSE_CONFIG_KEYS[i] + ':');
      if (at >= 0) found.push({ key: MOUSE_CONFIG_KEYS[i], at: at });
    }
    found.sort(function (a, b) { return a.at - b.at; });
    for (i = 0; i < found.length; i++) {
      var start = found[i].at + found[i].key.length + 1;
      var end = i + 1 < found.length ? found[i + 1].at - 1 : source.length;
      result[found[i].key] = source.substring(start, Math.max(start, end));
    }
    return result;
  }

  function configFileName(version) {
    return 'device_' + String(version).replace(/[^A-Za-z0-9._-]/g, '_') + '.xml';
  }

  function xmlEscape(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  function keyLine(index, name, length, value) {
    return '\t\t<Key Index="' + index + '" Name="' + name + '" Length="' + length + '" Value="' +
      xmlEscape(value) + '"/>\n';
  }

  // The configuration file a device gets when it has none: its id at Conf Key 2, where the device code
  // looks for it, and one Mode with the settings this page writes.
  function defaultConfig(version, driver) {
    var f = family(driver);
    var text = '<?xml version="1.0" encoding="UTF-8"?>\n<Configuration>\n\t<Conf>\n' +
      '\t\t<Key Index="1" Name="DriverVersion" Value="' + xmlEscape(driver) + '"/>\n' +
      '\t\t<Key Index="2" Name="DeviceId" Value="' + xmlEscape(version) + '"/>\n' +
      '\t</Conf>\n\t<Mode Index="0">\n';
    var i;
    if (f.kind === 'mouse') {
      text += keyLine(REPORT_RATE_INDEX, 'ReportRate', 1, byteItem(1));
      text += keyLine(CURRENT_DPI_INDEX, 'CurrentDpi', 1, byteItem(0));
      for (i = 0; i < DPI_STAGES; i++) text += keyLine(DPI_FIRST_INDEX + i, 'Dpi' + i, 8, String(400 * (i + 1)));
    }
    text += keyLine(f.lightIndex, 'Lights', f.lightItems === 6 ? 10 : f.lightItems, '');
    return text + '\t</Mode>\n</Configuration>\n';
  }

  // The configuration text with Mode Key Index=index given value (the Key is added when missing); null when
  // the text is not XML this page understands.
  function setConfigValue(xmlText, index, value) {
    if (typeof global.DOMParser !== 'function' || typeof global.XMLSerializer !== 'function') return null;
    var doc = new global.DOMParser().parseFromString(String(xmlText || ''), 'application/xml');
    if (!doc || doc.getElementsByTagName('parsererror').length > 0) return null;
    var modes = doc.getElementsByTagName('Mode');
    if (modes.length === 0) return null;
    var keys = modes[0].getElementsByTagName('Key');
    var key = null;
    var i;
    for (i = 0; i < keys.length; i++) {
      if (keys[i].getAttribute('Index') === String(index)) {
        key = keys[i];
        break;
      }
    }
    if (!key) {
      key = doc.createElement('Key');
      key.setAttribute('Index', String(index));
      modes[0].appendChild(key);
    }
    key.setAttribute('Value', String(value));
    return new global.XMLSerializer().serializeToString(doc);
  }

  global.Devices = {
    DPI_STAGES: DPI_STAGES,
    family: family,
    isKnownDriver: isKnownDriver,
    isAddressWritten: isAddressWritten,
    guessDriver: guessDriver,
    byteItem: byteItem,
    clampDpi: clampDpi,
    dpiWrite: dpiWrite,
    currentStageWrite: currentStageWrite,
    reportRateWrite: reportRateWrite,
    lightingWrite: lightingWrite,
    colorBytes: colorBytes,
    parseMouseConfig: parseMouseConfig,
    configFileName: configFileName,
    defaultConfig: defaultConfig,
    setConfigValue: setConfigValue
  };
})(window);
