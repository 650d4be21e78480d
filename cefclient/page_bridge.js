// The page call interface: window.cefQuery, window.cefQueryCancel and window.setMessageCallback, carried
// over the page's web channel. Injected at document creation into every page, before the page's scripts.
(function () {
    'use strict';
    if (window.cefQuery)
        return;
    if (window !== window.top) {
        // A frame: it uses the interface of the top document when it may reach that document (same origin);
        // a frame of another origin cannot, and gets no interface.
        var top = null;
        try {
            top = typeof window.top.cefQuery === 'function' ? window.top : null;
        } catch (e) {
            top = null;
        }
        if (top) {
            window.cefQuery = top.cefQuery;
            window.cefQueryCancel = top.cefQueryCancel;
            window.setMessageCallback = top.setMessageCallback;
        }
        return;
    }
    if (typeof qt === 'undefined' || !qt.webChannelTransport)
        return;

    var EVENTS = ['keyDown', 'mouseMove', 'devicesChanged', 'macroItem', 'currentPropChanged', 'navStateChanged',
        'onDeviceData', 'onBrowserMsg', 'onUpdateFirmware', 'OnRGBMusicData', 'RefreshUpdateState',
        'RefreshDownState', 'onSwitchVirtualDevice'];
    // This document's token: the native side addresses every reply and event to one document.
    var token = String(Date.now()) + '.' + String(Math.random()).slice(2);
    Object.defineProperty(window, '__quenmarDocument', { value: token });

    var pending = {};     // query id -> callbacks
    var callbacks = {};   // event name -> function (first registration wins)
    var outbox = [['ready']];
    var nextId = 1;
    var bridge = null;
    var flushQueued = false;

    function flush() {
        flushQueued = false;
        if (!bridge || outbox.length === 0)
            return;
        var batch = outbox;
        outbox = [];
        bridge.post(JSON.stringify({ t: token, m: batch }));
    }

    function send(message) {
        outbox.push(message);
        if (bridge && !flushQueued) {
            flushQueued = true;
            Promise.resolve().then(flush);
        }
    }

    function onReply(id, ok, code, text) {
        var q = pending[id];
        if (!q)
            return;
        delete pending[id];
        try {
            if (ok) {
                if (typeof q.onSuccess === 'function')
                    q.onSuccess(text);
            } else if (typeof q.onFailure === 'function') {
                q.onFailure(code, text);
            }
        } catch (e) {
            console.error(e);
        }
    }

    function onEvent(name, args) {
        if (EVENTS.indexOf(name) < 0 || !Object.prototype.hasOwnProperty.call(callbacks, name))
            return;
        try {
            callbacks[name](args);
        } catch (e) {
            console.error(e);
        }
    }

    function deliver(text) {
        var batch = JSON.parse(text);
        if (batch.t !== token)
            return;
        var messages = batch.m;
        for (var i = 0; i < messages.length; ++i) {
            var m = messages[i];
            if (m[0] === 'r')
                onReply(m[1], m[2], m[3], m[4]);
            else if (m[0] === 'e')
                onEvent(m[1], m[2]);
        }
    }

    window.cefQuery = function (query) {
        var id = nextId++;
        query = query || {};
        pending[id] = { onSuccess: query.onSuccess, onFailure: query.onFailure };
        send(['q', id, String(query.request), !!query.persistent]);
        return id;
    };

    window.cefQueryCancel = function (id) {
        if (!pending[id])
            return;
        delete pending[id];
        send(['c', id]);
    };

    window.setMessageCallback = function (name, fn) {
        if (arguments.length !== 2 || typeof name !== 'string' || typeof fn !== 'function')
            return;
        if (!Object.prototype.hasOwnProperty.call(callbacks, name))
            callbacks[name] = fn;
    };

    // The channel tells the native side each time it is idle, which keeps a 50 ms timer running there to push
    // property updates. The bridge publishes no properties (only a signal and a method), so that notice is
    // dropped and an idle page costs the client no wake-ups.
    var IDLE_NOTICE = JSON.stringify({ type: 4 });
    var nativeTransport = qt.webChannelTransport;
    var transport = {
        send: function (data) {
            if (data !== IDLE_NOTICE)
                nativeTransport.send(data);
        }
    };
    Object.defineProperty(transport, 'onmessage', {
        get: function () { return nativeTransport.onmessage; },
        set: function (fn) { nativeTransport.onmessage = fn; }
    });

    new QWebChannel(transport, function (channel) {
        bridge = channel.objects.quenmarBridge;
        if (!bridge)
            return;
        bridge.deliver.connect(deliver);
        flush();
    });
})();
