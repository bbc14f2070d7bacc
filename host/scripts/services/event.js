// The event-listener registry: releasing a listener lets go of its page function at once; the
// listener table keeps the entry, and the host no longer names it once it has been unlistened.
(function () {
  'use strict';
  const host = window.kzvHost;
  function unregisterListener(event, id) {
    const table = host.eventListeners;
    const listeners = table && Object.prototype.hasOwnProperty.call(table, event) ? table[event] : null;
    const entry = listeners && Object.prototype.hasOwnProperty.call(listeners, id) ? listeners[id] : null;
    if (entry) host.unregisterCallback(entry.handlerId);
  }
  Object.defineProperty(host, 'eventRegistry', {
    value: Object.freeze({ unregisterListener: unregisterListener }),
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
