// Links meant for a new window (target "_blank", or Ctrl or Shift held) open in the system's
// handler instead, for the protocols the system should handle.
(function () {
  'use strict';
  const protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(function (node) {
      return node instanceof Element && node.nodeName === 'A';
    });
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (protocols.indexOf(url.protocol) === -1) return;
    event.preventDefault();
    window.kzvHost.invoke('plugin:opener|open_url', { url: url.toString() }).catch(function (error) {
      console.error(error);
    });
  });
})();
