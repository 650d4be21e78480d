// Mouse buttons pop-up: a function and a play mode per button, applied with "RefreshVirtualDrive" and kept in
// the page files so the main page can send the map again at every start.
(function () {
  'use strict';

  var MOUSE_FUNCTIONS = [
    ['LeftClick', 'Left click'], ['RightClick', 'Right click'], ['MiddleClick', 'Middle click'],
    ['Back', 'Back'], ['Forward', 'Forward']
  ];
  var SHORTCUTS = [
    ['mail', 'E-mail'], ['calculatrice', 'Calculator'], ['notepad', 'Text editor'], ['stikynot', 'Colour tool'],
    ['', 'An address or a file (type it below)']
  ];

  var mappings = {};
  var editing = null;  // the button whose macro the editor shows
  var problems = {};   // the refused fields of the last Apply, by button id and field
  // The main page's address, given when it opened this pop-up: it records keys for the macro editor.
  var mainPage = (function () {
    var match = /[?&]main=([^&#]*)/.exec(String(window.location.search));
    return match ? decodeURIComponent(match[1]) : '';
  })();
  var recording = false;

  function $(id) {
    return document.getElementById(id);
  }

  function report(text, kind) {
    $('notice').textContent = text;
    $('notice').className = 'notice' + (kind ? ' ' + kind : '');
  }

  function option(select, value, label) {
    var o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    select.appendChild(o);
    return o;
  }

  // A select of [value, label] pairs; a mapping without a value takes the first one.
  function choiceSelect(choices, m) {
    var select = document.createElement('select');
    choices.forEach(function (c) { option(select, c[0], c[1]); });
    if (!m.value) m.value = choices[0][0];
    return select;
  }

  function mappingOf(id) {
    if (!mappings[id]) mappings[id] = { fn: 'none', value: '', playtype: 1, count: 1, delay: 0 };
    return mappings[id];
  }

  // Shows the refused field's message at input, and takes it away once the field is edited.
  function markField(buttonId, field, input) {
    var problem = (problems[buttonId] && problems[buttonId][field]) || '';
    if (problem) Fields.showProblem(input, problem);
    input.addEventListener(input.tagName === 'SELECT' ? 'change' : 'input', function () {
      if (problems[buttonId]) delete problems[buttonId][field];
      Fields.showProblem(input, '');
    });
  }

  // The setting cell of one button: what its function needs.
  function settingCell(button, m) {
    var cell = document.createElement('td');
    var input;
    if (m.fn === 'key' || m.fn === 'text') {
      input = document.createElement('input');
      input.value = m.value;
      input.placeholder = m.fn === 'key' ? 'Ctrl+Shift+A' : 'Text to type';
      input.addEventListener('input', function () { m.value = input.value; });
      cell.appendChild(input);
      markField(button.id, 'setting', input);
    } else if (m.fn === 'mouse') {
      input = choiceSelect(MOUSE_FUNCTIONS, m);
      input.value = m.value;
      input.addEventListener('change', function () { m.value = input.value; });
      cell.appendChild(input);
    } else if (m.fn === 'shortcut') {
      input = choiceSelect(SHORTCUTS, m);
      var known = SHORTCUTS.some(function (s) { return s[0] && s[0] === m.value; });
      input.value = known ? m.value : '';
      var address = document.createElement('input');
      address.placeholder = 'https://... or a folder or document';
      address.value = known ? '' : m.value;
      address.className = known ? 'hidden' : '';
      input.addEventListener('change', function () {
        m.value = input.value || address.value;
        address.className = input.value ? 'hidden' : '';
      });
      address.addEventListener('input', function () { m.value = address.value; });
      cell.appendChild(input);
      cell.appendChild(address);
      markField(button.id, 'setting', address);
    } else if (m.fn === 'macro') {
      var edit = document.createElement('button');
      edit.id = 'edit-' + button.id;
      edit.textContent = editLabel(m.value);
      edit.addEventListener('click', function () { openEditor(button.id); });
      cell.appendChild(edit);
      markField(button.id, 'setting', edit);
    } else if (m.fn === 'customSwitch' || m.fn === 'interrupt') {
      cell.className = 'muted';
      cell.textContent = m.fn === 'customSwitch' ? 'Turns every macro off and on again' : 'Stops the running macro';
    }
    return cell;
  }

  function editLabel(macroText) {
    var n = ButtonMap.macroSteps(macroText).length;
    return 'Edit macro (' + n + (n === 1 ? ' step)' : ' steps)');
  }

  // A number cell of a button's play settings: field is "count" or "delay", limited as ButtonMap.LIMITS says.
  function numberCell(button, field, value, onChange) {
    var cell = document.createElement('td');
    var input = document.createElement('input');
    var limit = ButtonMap.LIMITS[field];
    input.type = 'number';
    input.min = String(limit.min);
    input.max = String(limit.max);
    input.className = field;
    input.value = String(value);
    input.addEventListener('input', function () { onChange(input.value); });
    cell.appendChild(input);
    markField(button.id, field, input);
    return cell;
  }

  function render() {
    var body = $('rows');
    body.textContent = '';
    ButtonMap.BUTTONS.forEach(function (button) {
      var row = document.createElement('tr');
      if (editing === button.id) row.className = 'selected';
      var name = document.createElement('td');
      name.textContent = button.label;
      row.appendChild(name);
      if (!button.remappable) {
        var note = document.createElement('td');
        note.colSpan = 5;
        note.className = 'muted';
        note.textContent = 'Always a left click: the left button cannot be remapped.';
        row.appendChild(note);
        body.appendChild(row);
        return;
      }
      var m = mappingOf(button.id);
      var fnCell = document.createElement('td');
      var fn = document.createElement('select');
      Object.keys(ButtonMap.FUNCTIONS).forEach(function (key) { option(fn, key, ButtonMap.FUNCTIONS[key].label); });
      fn.value = m.fn;
      fn.addEventListener('change', function () {
        m.fn = fn.value;
        m.value = '';
        if (m.fn === 'macro') editing = button.id;
        else if (editing === button.id) editing = null;
        render();
      });
      fnCell.appendChild(fn);
      row.appendChild(fnCell);
      row.appendChild(settingCell(button, m));

      var playCell = document.createElement('td');
      var play = document.createElement('select');
      ButtonMap.PLAYTYPES.forEach(function (p) { option(play, String(p.value), p.label).title = p.title; });
      play.value = String(m.playtype);
      play.title = play.selectedOptions.length ? play.selectedOptions[0].title : '';
      play.disabled = m.fn === 'none';
      play.addEventListener('change', function () {
        m.playtype = parseInt(play.value, 10);
        play.title = play.selectedOptions[0].title;
      });
      playCell.appendChild(play);
      row.appendChild(playCell);
      row.appendChild(numberCell(button, 'count', m.count, function (v) { m.count = v; }));
      row.appendChild(numberCell(button, 'delay', m.delay, function (v) { m.delay = v; }));
      body.appendChild(row);
    });
    showEditor();
  }

  function openEditor(id) {
    editing = id;
    render();
  }

  function showEditor() {
    var m = editing && mappings[editing];
    if (!m || m.fn !== 'macro') {
      $('macroEditor').className = 'card editor hidden';
      return;
    }
    var button = ButtonMap.BUTTONS.filter(function (b) { return b.id === editing; })[0];
    $('macroEditor').className = 'card editor';
    $('macroTitle').textContent = 'Macro of the ' + button.label.toLowerCase();
    // The editor shows the macro in the interface's words; the map keeps the client's.
    $('macroText').value = ButtonMap.displayMacro(m.value);
    countSteps();
  }

  function countSteps() {
    var n = ButtonMap.macroSteps(ButtonMap.storedMacro($('macroText').value)).length;
    $('macroCount').textContent = n + (n === 1 ? ' step' : ' steps');
  }

  // The step fields of the editor and the limit each is held to.
  var STEP_FIELDS = { delay: [['macroDelay', 'stepDelay']], move: [['macroDx', 'move'], ['macroDy', 'move']] };

  function addStep(kind) {
    var key = $('macroKey').value.trim();
    var refused = (STEP_FIELDS[kind] || []).filter(function (field) {
      return Fields.showProblem($(field[0]), ButtonMap.stepProblem(field[1], $(field[0]).value));
    });
    if (refused.length) return;
    var text;
    if (kind === 'delay') text = ButtonMap.macroStep('delay', $('macroDelay').value);
    else if (kind === 'move') text = ButtonMap.macroStep('move', $('macroDx').value, $('macroDy').value);
    else if (kind === 'wheelUp' || kind === 'wheelDown') text = ButtonMap.macroStep('wheel', kind === 'wheelUp' ? 'up' : 'down');
    else if (Fields.showProblem($('macroKey'), key ? '' : 'Enter a key name.')) return;
    else text = ButtonMap.macroStep(kind, key);
    $('macroText').value += ButtonMap.displayMacro(text);
    onMacroEdited();
  }

  function onMacroEdited() {
    if (editing && mappings[editing]) {
      mappings[editing].value = ButtonMap.storedMacro($('macroText').value);
      if ($('edit-' + editing)) $('edit-' + editing).textContent = editLabel(mappings[editing].value);
    }
    countSteps();
  }

  // The refused fields of the map, by button; an empty object when every mapping can be applied.
  function findProblems() {
    var found = {};
    ButtonMap.BUTTONS.forEach(function (button) {
      if (!button.remappable) return;
      var p = ButtonMap.mappingProblems(mappings[button.id]);
      if (Object.keys(p).length) found[button.id] = p;
    });
    return found;
  }

  function apply() {
    problems = findProblems();
    if (Object.keys(problems).length) {
      render();
      report('Nothing was applied: correct the marked fields first.', 'error');
      return;
    }
    var text = ButtonMap.build(mappings);
    $('btnApply').disabled = true;
    ButtonMap.send(text, function (ok, reply) {
      $('deviceAbsent').className = ok ? 'notice error hidden' : 'notice error';
      ButtonMap.save(text, function (saved, saveReply) {
        $('btnApply').disabled = false;
        if (!saved) report('The map could not be saved: ' + saveReply, 'error');
        else if (ok) report('Buttons remapped.', 'ok');
        else report('Saved, but not applied: ' + (reply || 'no answer from the client') + '.', 'error');
        render();
      });
    });
  }

  // Key recording runs on the main page, which receives every key while the client captures the keyboard.
  function askMainPage(message) {
    Bridge.call('SendMsgToMainBrowser', { url: mainPage, msg: JSON.stringify(message) }, {});
  }

  function showRecording(on) {
    recording = on;
    $('btnRecord').textContent = on ? 'Stop recording' : 'Record keys';
  }

  function toggleRecording() {
    if (recording) {
      askMainPage({ recordKeys: 'stop' });
      return;
    }
    $('btnRecord').disabled = true;
    askMainPage({ recordKeys: 'start', reply: String(window.location.href).split('#')[0] });
  }

  function onBrowserMsg(args) {
    var message = null;
    try {
      message = JSON.parse(String(args[0]));
    } catch (e) {
      return;
    }
    if (!message) return;
    $('btnRecord').disabled = false;
    if (message.recording) {
      showRecording(true);
      report('Recording: type the keys of the macro, then stop the recording.', '');
    } else if (message.recordError) {
      showRecording(false);
      report('Keys cannot be recorded: ' + message.recordError, 'error');
    } else if (message.recordedKeys) {
      showRecording(false);
      var text = ButtonMap.recordedMacro(message.recordedKeys);
      $('macroText').value += ButtonMap.displayMacro(text);
      onMacroEdited();
      report(text ? 'Recorded keys added to the macro.' : 'No keys were recorded.', text ? 'ok' : '');
    }
  }

  function close() {
    if (recording) askMainPage({ recordKeys: 'stop' });
    Bridge.call('CloseView', {}, {});
  }

  function load() {
    ButtonMap.load(function (text) {
      mappings = ButtonMap.parse(text);
      render();
      // Tells at once whether remapping works on this machine: the saved map goes to the client again.
      ButtonMap.send(ButtonMap.build(mappings), function (ok) {
        $('deviceAbsent').className = ok ? 'notice error hidden' : 'notice error';
      });
    });
  }

  PageWindow.setUpTitleBar({ onClose: close });
  var stepButtons = $('macroEditor').querySelectorAll('button[data-step]');
  for (var i = 0; i < stepButtons.length; i++) {
    (function (b) {
      b.addEventListener('click', function () { addStep(b.getAttribute('data-step')); });
    })(stepButtons[i]);
  }
  $('macroText').addEventListener('input', onMacroEdited);
  ['macroKey', 'macroDelay', 'macroDx', 'macroDy'].forEach(function (id) {
    $(id).addEventListener('input', function () { Fields.showProblem($(id), ''); });
  });
  if (mainPage) $('btnRecord').addEventListener('click', toggleRecording);
  else $('btnRecord').className = 'hidden';
  window.addEventListener('beforeunload', function () { if (recording) askMainPage({ recordKeys: 'stop' }); });
  $('btnCancel').addEventListener('click', close);
  $('btnApply').addEventListener('click', apply);
  render();
  Bridge.whenReady(function () {
    Bridge.on('onBrowserMsg', onBrowserMsg);
    load();
  }, function () { report('The client is not reachable from this page.', 'error'); });
})();
