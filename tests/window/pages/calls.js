// Test page helper: every call's reply is recorded in window.replies as "ok:<text>" or "fail:<code>:<text>".
window.replies = [];
window.call = function (request) {
    cefQuery({
        request: JSON.stringify(request),
        onSuccess: function (text) { window.replies.push('ok:' + text); },
        onFailure: function (code, text) { window.replies.push('fail:' + code + ':' + text); }
    });
};
