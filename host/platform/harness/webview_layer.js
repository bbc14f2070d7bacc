// The harness's web-view layer, run before every other script of the page: the native message
// channel `window.kzvNative.postMessage(text)` (a POST to the bridge origin) and the push channel
// that carries the host's scripts into the page (a server-sent-event stream, evaluated in order).
(() => {
  const origin = __KZV_BRIDGE_ORIGIN__;
  const documentId = __KZV_DOCUMENT__;
  // Taken now, so a page that replaces them later does not change the channel.
  const send = window.fetch.bind(window);
  const Source = window.EventSource;
  const parse = JSON.parse;
  const evaluate = window.eval;
  const report = console.error.bind(console);

  // One message at a time: the host reads each before the next one leaves, so messages arrive
  // in the order the page sent them.
  let sending = Promise.resolve();
  const postMessage = (text) => {
    const body = String(text);
    sending = sending
      .then(() => send(origin + '/native', {
        method: 'POST',
        body,
        headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      }))
      .then(() => undefined, (error) => report('native message not delivered', error));
  };
  Object.defineProperty(window, 'kzvNative', {
    value: Object.freeze({ postMessage }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // The loopback HTTP server percent-decodes every request header value once before the host
  // sees it. Requests to the bridge origin therefore send each "%" of a header value as "%25",
  // so that the host receives exactly the text the page wrote (a percent-encoded `path` header,
  // an invoke key whose Z85 alphabet holds "%").
  const Request_ = window.Request;
  const Headers_ = window.Headers;
  const escapeHeaders = (headers) => {
    const escaped = new Headers_(headers);
    for (const [name, value] of [...escaped]) {
      if (value.includes('%')) escaped.set(name, value.replace(/%/g, '%25'));
    }
    return escaped;
  };
  window.fetch = function (input, init) {
    const url = input instanceof Request_ ? input.url : String(input);
    if (url !== origin && !url.startsWith(origin + '/')) return send(input, init);
    if (input instanceof Request_) {
      const request = new Request_(input, init);
      return send(new Request_(request, { headers: escapeHeaders(request.headers) }));
    }
    return send(input, { ...init, headers: escapeHeaders(init && init.headers) });
  };

  const stream = new Source(origin + '/events?document=' + documentId);
  stream.onmessage = (event) => {
    let script;
    try {
      script = parse(event.data);
    } catch (error) {
      report('unreadable host script', error);
      return;
    }
    try {
      // Indirect eval: the script runs in the global scope, as a script of the page would.
      (0, evaluate)(script);
    } catch (error) {
      report(error);
    }
  };
})();
