(function () {
  if (window.__VELKO_IPC__) return;
  var subscribers = new Set();
  Object.defineProperty(window, '__VELKO_IPC__', {
    value: Object.freeze({
      dispatch: function (event, payload) {
        subscribers.forEach(function (s) {
          try { s(event, payload); } catch (e) { console.error('[ipc] event handler failed:', e); }
        });
      },
      subscribe: function (handler) {
        subscribers.add(handler);
        return function () { subscribers.delete(handler); };
      }
    })
  });
})();
