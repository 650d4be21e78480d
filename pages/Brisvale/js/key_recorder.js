// Key recording for the buttons pop-up's macro editor, on the main page. While the client's keyboard capture
// ("mouseTracks") runs, every key goes to the main page and to no other program, so the pop-up asks the main
// page to record and gets the keys back when the recording stops.
//
// Messages ("SendMsgToMainBrowser" texts, JSON): to the main page {"recordKeys": "start", "reply": <address of
// the asking page>} and {"recordKeys": "stop"}; back to the asking page {"recording": true}, then
// {"recordedKeys": [{"down": bool, "code": KeyboardEvent.code, "t": milliseconds}, ...]} or
// {"recordError": text}.
(function (global) {
  'use strict';

  var START = '开始';
  var STOP = '停止';
  var state = { reply: '', events: null, banner: null };

  function send(reply, message) {
    global.Bridge.call('SendMsgToMainBrowser', { url: reply, msg: JSON.stringify(message) }, {});
  }

  function onKey(event) {
    if (!state.events) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat) return;
    state.events.push({ down: event.type === 'keydown', code: event.code, t: Math.round(global.performance.now()) });
  }

  function showBanner(show) {
    if (!state.banner) {
      var banner = global.document.createElement('div');
      banner.className = 'notice hidden';
      banner.id = 'keyRecording';
      banner.appendChild(global.document.createTextNode(
        'Recording keys for a macro: every key goes to the macro and no other program gets it. '));
      var stopButton = global.document.createElement('button');
      stopButton.textContent = 'Stop recording';
      stopButton.addEventListener('click', stop);
      banner.appendChild(stopButton);
      global.document.body.insertBefore(banner, global.document.body.children[1] || null);
      state.banner = banner;
    }
    state.banner.className = show ? 'notice' : 'notice hidden';
  }

  // Ends the recording, if one runs: the capture stops and the keys go back to the page that asked.
  function stop() {
    if (!state.events) return;
    var events = state.events;
    state.events = null;
    showBanner(false);
    global.Bridge.call('mouseTracks', { status: STOP }, {});
    send(state.reply, { recordedKeys: events });
  }

  function start(reply) {
    stop();
    global.Bridge.call('mouseTracks', { status: START }, {
      onSuccess: function () {
        state.reply = reply;
        state.events = [];
        showBanner(true);
        send(reply, { recording: true });
      },
      onFailure: function (code, text) {
        send(reply, { recordError: text || 'The keyboard could not be captured.' });
      }
    });
  }

  // A message from another page; true when it was one of the recorder's.
  function onMessage(text) {
    var message = null;
    try {
      message = JSON.parse(String(text));
    } catch (e) {
      return false;
    }
    if (!message || typeof message.recordKeys !== 'string') return false;
    if (message.recordKeys === 'start' && message.reply) start(String(message.reply));
    else if (message.recordKeys === 'stop') stop();
    return true;
  }

  global.addEventListener('keydown', onKey, true);
  global.addEventListener('keyup', onKey, true);
  global.KeyRecorder = { onMessage: onMessage, stop: stop };
})(window);
