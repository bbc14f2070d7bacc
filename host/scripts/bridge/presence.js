// Tells the page that it runs inside the host, and creates the bridge global that the next
// scripts fill in.
(function () {
  'use strict';
  if (!Object.prototype.hasOwnProperty.call(window, 'isKzvHost')) {
    Object.defineProperty(window, 'isKzvHost', {
      value: true,
      enumerable: true,
      writable: false,
      configurable: false
    });
  }
  if (!window.kzvHost) {
    // Read-only, so that the host's answer scripts always find the registry they call.
    Object.defineProperty(window, 'kzvHost', {
      value: { plugins: {} },
      enumerable: true,
      writable: false,
      configurable: false
    });
  } else if (!window.kzvHost.plugins) {
    window.kzvHost.plugins = {};
  }
})();
