// Device knowledge of the pages: the supported devices by their Version, the driver families and what each
// can hold, the "WriteDevice" arguments for each setting, the readouts of the device settings and the
// per-device configuration file. Pure functions, no calls to the client.
(function (global) {
  'use strict';

  // What each driver family holds. light: the lighting property (index, the TaskType that passes the value on
  // as it is, the number of byte items) and where the client reads it back ('mouse': "GetWindowsMouseConfig",
  // 'keyboard': "GetWindowsKeyboreadConfig", '': not at all). dpi: the DPI stages and report rate. readBack:
  // the device reports its settings through its properties (the address-written mice keep theirs in memory).
  var MOUSE_LIGHT = { index: '42', type: 'Light', items: 10, reader: 'mouse' };
  var FAMILIES = {
    'M1.0': { kind: 'mouse', label: 'Mouse M1.0', dpi: true, readBack: true, light: MOUSE_LIGHT },
    'M2.0': { kind: 'mouse', label: 'Mouse M2.0', dpi: true, readBack: true, light: MOUSE_LIGHT },
    'M4.0': { kind: 'mouse', label: 'Mouse M4.0', dpi: true, readBack: true, light: MOUSE_LIGHT },
    // Address-written mice: an empty TaskType lets the device code add the check bytes to six values.
    'W1.0': { kind: 'mouse', label: 'Mouse W1.0 (address-written)', dpi: true, readBack: false,
      light: { index: '42', type: '', items: 6, reader: '' } },
    'K1.0': { kind: 'keyboard', label: 'Keyboard K1.0', dpi: false, readBack: true, perKeyLighting: true,
      light: { index: '21', type: 'Light', items: 11, reader: 'keyboard' } },
    'K2.0': { kind: 'keyboard', label: 'Keyboard K2.0', dpi: false, readBack: true, perKeyLighting: true,
      light: { index: '21', type: 'Light', items: 10, reader: 'keyboard' } }
  };

  // The supported devices, by the Version the client lists them under.
  var KNOWN_DEVICES = {
    '258A1011': { driver: 'M1.0', name: 'M1 mouse' },
    '258A2021': { driver: 'M2.0', name: 'M2 mouse' },
    '258A4041': { driver: 'M4.0', name: 'M4 mouse' },
    '258AB101': { driver: 'K1.0', name: 'K1 keyboard' },
    '258AB202': { driver: 'K2.0', name: 'K2 keyboard' },
    '25A7FA91': { driver: 'W1.0', name: 'W1 wireless mouse' }
  };

  var DPI_STAGES = 5;
  var DPI_FIRST_INDEX = 50;
  var CURRENT_DPI_INDEX = '48';
  var REPORT_RATE_INDEX = '40';
  // A stage holds its DPI divided by 50 in one byte.
  var DPI_STEP = 50;
  var DPI_MIN = 50;
  var DPI_MAX = 255 * DPI_STEP;
  // "SwitchProfile" hands its value to the device unchanged: used for the one-byte settings.
  var RAW_VALUE_TYPE = 'SwitchProfile';

  var MOUSE_CONFIG_KEYS = ['reporVal', 'curDpi', 'DpiXVal', 'DpiYVal', 'lightVal', 'jittersVal', 'soundVal',
    'defaultMouseAccel', 'defaultScrollLinesX', 'defaultMouseSpeed', 'defaultMouseDoubleClick',
    'defaultScrollLinesY'];

  function has(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  function family(driver) {
    return has(FAMILIES, driver) ? FAMILIES[driver] : null;
  }

  function isKnownDriver(driver) {
    return has(FAMILIES, driver);
  }

  // Devices with the ids 25A7FA00 to 25A7FAFF are written by address.
  function isAddressWritten(version) {
    if (!/^[0-9a-fA-F]+$/.test(String(version || ''))) return false;
    return Math.floor(parseInt(version, 16) / 256) === 0x25A7FA;
  }

  function vidPidName(version) {
    var text = String(version || '');
    if (/^[0-9A-Fa-f]{8}$/.test(text)) return 'USB device ' + text.substr(0, 4) + ':' + text.substr(4);
    return text || 'USB device';
  }

  // Who a device is: { driver, name, known }. A supported device is known by its Version; the address-written
  // id range is its own family; any other device has the family the user chose for it (keptDriver), or none
  // yet ('' : the user has to choose before anything is written).
  function identify(version, keptDriver) {
    var key = String(version || '');
    var known = has(KNOWN_DEVICES, key) ? KNOWN_DEVICES[key] : null;
    if (known) return { driver: known.driver, name: known.name, known: true };
    if (isAddressWritten(key)) return { driver: 'W1.0', name: vidPidName(key), known: false };
    return { driver: isKnownDriver(keptDriver) ? keptDriver : '', name: vidPidName(key), known: false };
  }

  function byteItem(value) {
    var n = Math.max(0, Math.min(255, Math.round(Number(value) || 0)));
    return '0x' + ('0' + n.toString(16)).slice(-2);
  }

  // Why a DPI text cannot be stored in a stage, or ''.
  function dpiProblem(text) {
    return global.Fields.rangeProblem(text, DPI_MIN, DPI_MAX, DPI_STEP);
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

  // dpi must pass dpiProblem: the device stores it as it is.
  function dpiWrite(version, driver, stage, dpi) {
    var value = String(global.Fields.integerOf(dpi));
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

  function colorText(bytes) {
    return '#' + bytes.map(function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
  }

  // light: { mode, brightness, speed, color: "#rrggbb" }.
  function lightingWrite(version, driver, light) {
    var f = family(driver);
    var rgb = colorBytes(light.color);
    var values = [light.mode, light.brightness, light.speed, rgb[0], rgb[1], rgb[2]];
    var items = values.map(byteItem);
    while (items.length < f.light.items) items.push('0x00');
    return writeArgs(version, driver, f.light.index, items.join(','), f.light.type);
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

  // The colours a lighting readout's colour text can stand for. The client writes each of red, green and
  // blue in hexadecimal without leading zeros and without separators ("ff080" is ff, 0, 80), so a text
  // can have more than one reading; red (when known from another read) narrows them down.
  function colourReadings(text, red) {
    var source = String(text || '').toLowerCase();
    var readings = [];
    function piece(p) {
      return /^[0-9a-f]$/.test(p) || /^[1-9a-f][0-9a-f]$/.test(p) ? parseInt(p, 16) : -1;
    }
    for (var a = 1; a <= 2; a++) {
      for (var b = 1; b <= 2; b++) {
        var c = source.length - a - b;
        if (c < 1 || c > 2) continue;
        var rgb = [piece(source.substr(0, a)), piece(source.substr(a, b)), piece(source.substr(a + b))];
        if (rgb.indexOf(-1) >= 0) continue;
        if (red !== undefined && red !== null && rgb[0] !== red) continue;
        readings.push(colorText(rgb));
      }
    }
    return readings;
  }

  // A mouse's lighting as the client reads it back: the "lightVal" of "GetWindowsMouseConfig" and, for red,
  // the DpiYVal of "ReadDevicesDpiVal" on the lighting property (its byte 3 times 50). colours lists every
  // colour the readout can stand for; the form shows the one it sent when that is among them.
  function mouseLight(lightVal, dpiText) {
    var parts = String(lightVal || '').split(',');
    if (parts.length < 4) return null;
    var red = null;
    try {
      var y = Number(JSON.parse(String(dpiText || '')).DpiYVal);
      if (y >= 0 && y % DPI_STEP === 0) red = y / DPI_STEP;
    } catch (e) {
      red = null;
    }
    return {
      mode: global.Fields.integerOf(parts[0]),
      brightness: global.Fields.integerOf(parts[1]),
      speed: global.Fields.integerOf(parts[2]),
      colours: colourReadings(parts[3], red)
    };
  }

  // A keyboard's lighting from "GetWindowsKeyboreadConfig": "lightVal:" and the lighting property's byte
  // items ("0x01,0x04,...").
  function keyboardLight(text) {
    var match = /lightVal:([^;]*)/.exec(String(text || ''));
    if (!match) return null;
    var bytes = match[1].split(',').map(function (item) { return parseInt(item, 16); });
    if (bytes.length < 6 || bytes.slice(0, 6).some(isNaN)) return null;
    return { mode: bytes[0], brightness: bytes[1], speed: bytes[2], colours: [colorText(bytes.slice(3, 6))] };
  }

  // Whether a lighting readout holds what the form sent.
  function lightMatches(read, light) {
    if (!read) return false;
    return read.mode === Number(light.mode) && read.brightness === Number(light.brightness) &&
      read.speed === Number(light.speed) && read.colours.indexOf(String(light.color).toLowerCase()) >= 0;
  }

  // The DPI of one stage from "ReadDevicesDpiVal": its DpiXVal, or '' when the text is not the DPI object.
  function dpiOf(text) {
    try {
      var parsed = JSON.parse(String(text || ''));
      return parsed && parsed.DpiXVal !== undefined ? String(parsed.DpiXVal) : '';
    } catch (e) {
      return '';
    }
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

  // The configuration file of a device for its family: its family at Conf Key 1, its id at Conf Key 2, where
  // the device code looks for it, and one Mode with the settings this page writes (their values filled in
  // as the page reads or writes them). The keyboards' lighting Key carries the name and length the device
  // code writes it by.
  function defaultConfig(version, driver) {
    var f = family(driver);
    var text = '<?xml version="1.0" encoding="UTF-8"?>\n<Configuration>\n\t<Conf>\n' +
      '\t\t<Key Index="1" Name="DriverVersion" Value="' + xmlEscape(driver) + '"/>\n' +
      '\t\t<Key Index="2" Name="DeviceId" Value="' + xmlEscape(version) + '"/>\n' +
      '\t</Conf>\n\t<Mode Index="0">\n';
    var i;
    if (f.dpi) {
      text += keyLine(REPORT_RATE_INDEX, 'ReportRate', 1, '');
      text += keyLine(CURRENT_DPI_INDEX, 'CurrentDpi', 1, '');
      for (i = 0; i < DPI_STAGES; i++) text += keyLine(DPI_FIRST_INDEX + i, 'Dpi' + i, 8, '');
    }
    text += keyLine(f.light.index, 'Lights', Math.max(10, f.light.items), '');
    return text + '\t</Mode>\n</Configuration>\n';
  }

  function parseXml(xmlText) {
    if (typeof global.DOMParser !== 'function') return null;
    var doc = new global.DOMParser().parseFromString(String(xmlText || ''), 'application/xml');
    return !doc || doc.getElementsByTagName('parsererror').length > 0 ? null : doc;
  }

  function confValue(doc, index) {
    var confs = doc.getElementsByTagName('Conf');
    var keys = confs.length ? confs[0].getElementsByTagName('Key') : [];
    for (var i = 0; i < keys.length; i++) {
      if (keys[i].getAttribute('Index') === String(index)) return keys[i].getAttribute('Value');
    }
    return null;
  }

  // Whether a configuration text is this device's file for this family, as defaultConfig makes it: a file
  // left from another family (or another device) is made again.
  function configFits(xmlText, version, driver) {
    var doc = parseXml(xmlText);
    if (!doc) return false;
    return confValue(doc, 1) === String(driver) && confValue(doc, 2) === String(version) &&
      modeValue(xmlText, family(driver).light.index) !== null;
  }

  function modeKey(doc, index) {
    var modes = doc.getElementsByTagName('Mode');
    if (modes.length === 0) return null;
    var keys = modes[0].getElementsByTagName('Key');
    for (var i = 0; i < keys.length; i++) {
      if (keys[i].getAttribute('Index') === String(index)) return keys[i];
    }
    return null;
  }

  // The Value of Mode Key Index=index; null when the text or the Key is missing.
  function modeValue(xmlText, index) {
    var doc = parseXml(xmlText);
    var key = doc && modeKey(doc, index);
    return key ? key.getAttribute('Value') || '' : null;
  }

  // The configuration text with the Mode Keys of values ({index: value}) set (a missing Key is added); null
  // when the text is not XML this page understands.
  function setConfigValues(xmlText, values) {
    if (typeof global.XMLSerializer !== 'function') return null;
    var doc = parseXml(xmlText);
    if (!doc || doc.getElementsByTagName('Mode').length === 0) return null;
    Object.keys(values).forEach(function (index) {
      var key = modeKey(doc, index);
      if (!key) {
        key = doc.createElement('Key');
        key.setAttribute('Index', String(index));
        doc.getElementsByTagName('Mode')[0].appendChild(key);
      }
      key.setAttribute('Value', String(values[index]));
    });
    return new global.XMLSerializer().serializeToString(doc);
  }

  global.Devices = {
    DPI_STAGES: DPI_STAGES,
    DPI_MIN: DPI_MIN,
    DPI_MAX: DPI_MAX,
    DPI_STEP: DPI_STEP,
    DPI_FIRST_INDEX: DPI_FIRST_INDEX,
    CURRENT_DPI_INDEX: CURRENT_DPI_INDEX,
    REPORT_RATE_INDEX: REPORT_RATE_INDEX,
    family: family,
    isKnownDriver: isKnownDriver,
    identify: identify,
    byteItem: byteItem,
    dpiProblem: dpiProblem,
    dpiWrite: dpiWrite,
    currentStageWrite: currentStageWrite,
    reportRateWrite: reportRateWrite,
    lightingWrite: lightingWrite,
    parseMouseConfig: parseMouseConfig,
    colourReadings: colourReadings,
    mouseLight: mouseLight,
    keyboardLight: keyboardLight,
    lightMatches: lightMatches,
    dpiOf: dpiOf,
    configFileName: configFileName,
    defaultConfig: defaultConfig,
    configFits: configFits,
    modeValue: modeValue,
    setConfigValues: setConfigValues
  };
})(window);
