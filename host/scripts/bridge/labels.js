// The labels of the window and the web view this page belongs to.
(function () {
  'use strict';
  Object.defineProperty(window.kzvHost, 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: __KZV_WINDOW_LABEL__ }),
      currentWebview: Object.freeze({ label: __KZV_WEBVIEW_LABEL__ })
    }),
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
