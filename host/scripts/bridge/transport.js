// Carries one bridge call to the host: over the bridge endpoint while it works, and over the
// native message channel for the rest of the page's life once a request to it has failed. The
// invoke key lives only in this closure.
(function () {
  'use strict';
  const host = window.kzvHost;
  // The web-view layer installs the native channel before this script runs.
  const installedChannel = window.kzvNative;
  const invokeKey = __KZV_INVOKE_KEY__;
  const endpointOrigin = __KZV_BRIDGE_ORIGIN__;
  // An object with a method of this name is sent as what the method returns.
  const serializeHook = 'toKzvIpc';
  let endpointFailed = false;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function byteValues(value) {
    const bytes =
      value instanceof ArrayBuffer
        ? new Uint8Array(value)
        : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return Array.from(bytes);
  }

  function replacer(key, value) {
    if (value !== null && typeof value === 'object') {
      if (typeof value[serializeHook] === 'function') return value[serializeHook]();
      if (value instanceof Map) return Object.fromEntries(value);
      if (value instanceof Uint8Array || value instanceof ArrayBuffer) return byteValues(value);
    }
    return value;
  }

  function headerEntries(options) {
    const given = options && options.headers;
    const out = [];
    if (!given) return out;
    if (typeof Headers !== 'undefined' && given instanceof Headers) {
      given.forEach(function (value, name) {
        out.push([name, value]);
      });
    } else if (Array.isArray(given)) {
      for (const pair of given) out.push([String(pair[0]), String(pair[1])]);
    } else {
      for (const name of Object.keys(given)) out.push([name, String(given[name])]);
    }
    return out;
  }

  function fail(message, error) {
    host.runCallback(message.error, error instanceof Error ? error.message : String(error));
  }

  function sendNative(message) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: endpointFailed });
    if (message.options && message.options.headers) {
      options.headers = Object.fromEntries(headerEntries(message.options));
    }
    let payload = message.payload;
    if (payload === undefined) payload = {};
    else if (isBytes(payload)) payload = byteValues(payload);
    const text = JSON.stringify(
      {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        options: options,
        payload: payload,
        kzvInvokeKey: invokeKey
      },
      replacer
    );
    (installedChannel || window.kzvNative).postMessage(text);
  }

  function readAnswer(message, response) {
    const id = response.headers.get('Kzv-Response') === 'ok' ? message.callback : message.error;
    const type = (response.headers.get('Content-Type') || '').split(',')[0];
    const body =
      type === 'application/json'
        ? response.json()
        : type === 'text/plain'
          ? response.text()
          : response.arrayBuffer();
    return body.then(
      function (value) {
        host.runCallback(id, value);
      },
      function (error) {
        fail(message, error);
      }
    );
  }

  // The request's headers as a plain record: the page's own first (a header the network layer
  // cannot carry is left out rather than failing the call), then the bridge's, which win. Names
  // are lower case, as a Headers object would give them, so a page header never doubles one of
  // ours. Most calls carry no headers of their own and skip the check.
  function endpointHeaders(message) {
    const headers = {};
    const extra = headerEntries(message.options);
    if (extra.length > 0) {
      const checked = new Headers();
      for (const [name, value] of extra) {
        try {
          checked.set(name, value);
        } catch (_) {}
      }
      checked.forEach(function (value, name) {
        headers[name] = value;
      });
    }
    return headers;
  }

  function sendEndpoint(message) {
    const headers = endpointHeaders(message);
    let body;
    if (isBytes(message.payload)) {
      headers['content-type'] = 'application/octet-stream';
      body = message.payload;
    } else {
      headers['content-type'] = 'application/json';
      const text = JSON.stringify(message.payload, replacer);
      body = text === undefined ? '' : text;
    }
    headers['kzv-callback'] = String(message.callback);
    headers['kzv-error'] = String(message.error);
    headers['kzv-invoke-key'] = invokeKey;
    const url = endpointOrigin + '/' + encodeURIComponent(message.cmd);
    fetch(url, { method: 'POST', body: body, headers: headers }).then(
      function (response) {
        return readAnswer(message, response);
      },
      function (error) {
        console.warn(
          'The bridge endpoint failed; this page now sends its calls over the native channel.',
          error
        );
        endpointFailed = true;
        try {
          sendNative(message);
        } catch (e) {
          fail(message, e);
        }
      }
    );
  }

  Object.defineProperty(host, 'postMessage', {
    value: function postMessage(message) {
      try {
        if (endpointFailed) sendNative(message);
        else sendEndpoint(message);
      } catch (e) {
        // The call could not be sent at all (a payload that cannot be encoded, no channel).
        fail(message, e);
      }
    },
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
