// Title-bar behaviour shared by the pages: dragging the frameless window and its buttons.
(function (global) {
  'use strict';

  // Lets the user drag the window by element; moves are sent at most once per animation frame.
  function makeDraggable(element) {
    if (!element) return;
    var last = null;
    var pending = { dx: 0, dy: 0 };
    var scheduled = false;

    function flush() {
      scheduled = false;
      if (pending.dx === 0 && pending.dy === 0) return;
      Bridge.window.move(pending.dx, pending.dy, global.innerWidth, global.innerHeight, onUp);
      pending.dx = 0;
      pending.dy = 0;
    }
    // A drag ends with its button's release; when the desktop took the drag over, the page never sees that
    // release, so a move without the left button held (or a move the client refused) ends it too.
    function onMove(event) {
      if (!last) return;
      if (!(event.buttons & 1)) {
        onUp();
        return;
      }
      pending.dx += event.screenX - last.x;
      pending.dy += event.screenY - last.y;
      last = { x: event.screenX, y: event.screenY };
      if (!scheduled) {
        scheduled = true;
        global.requestAnimationFrame(flush);
      }
    }
    function onUp() {
      last = null;
      global.removeEventListener('mousemove', onMove);
      global.removeEventListener('mouseup', onUp);
    }
    element.addEventListener('mousedown', function (event) {
      if (event.button !== 0) return;
      last = { x: event.screenX, y: event.screenY };
      global.addEventListener('mousemove', onMove);
      global.addEventListener('mouseup', onUp);
    });
  }

  // Wires the title bar: drag area, minimise, maximise/restore and close (onClose replaces the default).
  function setUpTitleBar(options) {
    var opts = options || {};
    var maximized = false;
    var drag = document.getElementById('dragArea');
    makeDraggable(drag);
    bind('btnMin', function () { Bridge.window.minimize(); });
    bind('btnMax', function () {
      maximized = !maximized;
      if (maximized) Bridge.window.maximize(); else Bridge.window.restore();
    });
    bind('btnClose', opts.onClose || function () { Bridge.call('CloseX', {}, {}); });
    if (drag) {
      drag.addEventListener('dblclick', function () {
        var max = document.getElementById('btnMax');
        if (max) max.click();
      });
    }
  }

  function bind(id, handler) {
    var element = document.getElementById(id);
    if (element) element.addEventListener('click', handler);
  }

  global.PageWindow = { setUpTitleBar: setUpTitleBar };
})(window);
