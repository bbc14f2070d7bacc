// The separators of this system's paths, for the page API.
(function () {
  'use strict';
  window.kzvHost.plugins.path = Object.freeze({ sep: '/', delimiter: ':' });
})();
