// The bridge core: the pattern record, the call router, the callback registry, invoke and the
// delivery of host events to the page's listeners.
(function () {
  'use strict';
  const host = window.kzvHost;
  const schemeUrl = __KZV_SCHEME_URL__;

  function define(name, value) {
    Object.defineProperty(host, name, {
      value: value,
      enumerable: true,
      writable: false,
      configurable: false
    });
  }

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  // Calls go straight to the transport: there is no isolation layer.
  define('pattern', deepFreeze({ pattern: 'plain' }));
  define(
    'ipc',
    Object.freeze(function ipc(message) {
      host.postMessage(message);
    })
  );

  // The URL under which the host serves `filePath` through its scheme `protocol`.
  define('convertFileSrc', function convertFileSrc(filePath, protocol) {
    const scheme = protocol === undefined ? 'asset' : String(protocol);
    return schemeUrl.replace('{scheme}', scheme) + encodeURIComponent(filePath);
  });

  const callbacks = new Map();

  // Callback ids are random 32-bit words, drawn from the system's generator a block at a time:
  // one draw per call cost more than the rest of the page's side of it.
  const words = new Uint32Array(256);
  let unused = 0;

  function newId() {
    let id;
    do {
      if (unused === 0) {
        crypto.getRandomValues(words);
        unused = words.length;
      }
      id = words[--unused];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once) {
    const id = newId();
    if (once) {
      callbacks.set(id, function (value) {
        callbacks.delete(id);
        if (typeof callback === 'function') return callback(value);
      });
    } else {
      callbacks.set(id, callback);
    }
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    const callback = callbacks.get(id);
    if (typeof callback !== 'function') {
      console.warn('[kzvHost] no callback is registered under the id ' + id + '; the answer is dropped.');
      return;
    }
    callback(value);
  }

  define('callbacks', callbacks);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);

  // Calls made before the router is installed wait here and are sent in order once it is.
  const queue = [];
  let timer = null;

  function routerReady() {
    return typeof host.ipc === 'function';
  }

  function send(message) {
    if (routerReady() && queue.length === 0) {
      host.ipc(message);
      return;
    }
    queue.push(message);
    if (timer !== null) return;
    timer = setInterval(function () {
      if (!routerReady()) return;
      clearInterval(timer);
      timer = null;
      while (queue.length > 0) host.ipc(queue.shift());
    }, 50);
  }

  define('invoke', function invoke(cmd, args, options) {
    const payload = args === undefined ? {} : args;
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        unregisterCallback(error);
        resolve(result);
      }, true);
      const error = transformCallback(function (failure) {
        unregisterCallback(callback);
        reject(failure);
      }, true);
      send({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
    });
  });

  // Host events: the event service keeps the page's listener table in host.eventListeners;
  // every listener id the host names gets its own copy of the event data.
  // Only own entries count, so that an event named like an Object member finds nothing.
  const own = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  define('deliverEvent', function deliverEvent(eventData, ids) {
    const table = host.eventListeners;
    if (!table || !own(table, eventData.event)) return;
    const listeners = table[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      if (!own(listeners, id)) continue;
      const entry = listeners[id];
      if (entry) runCallback(entry.handlerId, Object.assign({}, eventData, { id: id }));
    }
  });
})();
