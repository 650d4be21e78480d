// The live input-report log of the main page. Every report is counted and kept (the last `limit` lines),
// but the log is drawn twice a second, in one batch, and only while it can be seen and reports arrive: no
// timer runs while the log is hidden or the device is quiet, so an idle page wakes nobody.
(function (global) {
  'use strict';

  // Each drawing costs the client a whole frame of the window (under Xvfb about 55 ms of processor time):
  // twice a second keeps a visible log within a fraction of what the reports cost anyway.
  var FLUSH_MS = 500;

  // options: box (the log element), stats (the counter element), limit() (lines kept), and for tests
  // now() (milliseconds), wallClock() (milliseconds for the time stamps) and timers { set(fn, ms), clear(id) }.
  function create(options) {
    var box = options.box;
    var stats = options.stats;
    var now = options.now || function () { return global.performance.now(); };
    var wallClock = options.wallClock || function () { return Date.now(); };
    var timers = options.timers || {
      set: function (fn, ms) { return global.setTimeout(fn, ms); },
      clear: function (id) { global.clearTimeout(id); }
    };

    var lines = [];
    var total = 0;
    var counted = 0;         // reports since the window of the shown rate began
    var windowStart = 0;
    var rate = 0;
    var visible = false;
    var paused = false;
    var dirty = false;
    var timer = null;
    var stampSecond = -1;
    var stamp = '';

    function limit() {
      return options.limit();
    }

    // The time stamp of a line, made once per second.
    function stampOf(ms) {
      var second = Math.floor(ms / 1000);
      if (second !== stampSecond) {
        stampSecond = second;
        stamp = new Date(ms).toTimeString().substring(0, 8);
      }
      return stamp;
    }

    function trim() {
      if (lines.length > limit()) lines.splice(0, lines.length - limit());
    }

    function schedule() {
      if (timer === null && visible) timer = timers.set(flush, FLUSH_MS);
    }

    function draw() {
      trim();
      var atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
      box.textContent = lines.join('\n');
      if (atBottom) box.scrollTop = box.scrollHeight;
      dirty = false;
    }

    function showStats() {
      stats.textContent = total + (total === 1 ? ' report, ' : ' reports, ') + Math.round(rate) + '/s';
    }

    // Draws what arrived and shows the rate of the last interval; keeps going only while reports arrive.
    function flush() {
      timer = null;
      var at = now();
      var arrived = counted;
      rate = at > windowStart ? arrived * 1000 / (at - windowStart) : 0;
      counted = 0;
      windowStart = at;
      if (dirty) draw();
      showStats();
      if (arrived > 0) schedule();
    }

    function add(text) {
      if (timer === null && counted === 0) windowStart = now();
      total += 1;
      counted += 1;
      if (!paused) {
        lines.push(stampOf(wallClock()) + '  ' + text);
        // Trimmed in steps, so a steady stream does not move the whole array on every report.
        if (lines.length > 2 * limit()) trim();
        dirty = true;
      }
      schedule();
    }

    function setVisible(on) {
      if (on === visible) return;
      visible = on;
      if (!on) {
        if (timer !== null) timers.clear(timer);
        timer = null;
        return;
      }
      if (dirty) draw();
      showStats();
      if (counted > 0) schedule();
    }

    function setPaused(on) {
      paused = on;
    }

    function clear() {
      lines = [];
      total = 0;
      dirty = false;
      box.textContent = '';
      showStats();
    }

    // A changed limit applies at once to what is kept and shown.
    function limitChanged() {
      trim();
      if (visible) draw();
      else dirty = true;
    }

    return {
      add: add,
      setVisible: setVisible,
      setPaused: setPaused,
      clear: clear,
      limitChanged: limitChanged,
      kept: function () { trim(); return lines.slice(); },
      rate: function () { return rate; },
      running: function () { return timer !== null; }
    };
  }

  global.ReportLog = { create: create, FLUSH_MS: FLUSH_MS };
})(window);
