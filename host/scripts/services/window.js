// The frameless window's title bar: a press on an element marked as drag region moves the
// window, a double click on it toggles maximise. Only the marked element itself counts, so
// buttons inside the title bar keep their clicks.
(function () {
  'use strict';
  const marker = 'data-kzv-drag-region';
  document.addEventListener('mousedown', function (event) {
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute(marker)) return;
    if (target.getAttribute(marker) === 'false') return;
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    event.preventDefault();
    event.stopPropagation();
    const command =
      event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    window.kzvHost.invoke(command).catch(function (error) {
      console.error(error);
    });
  });
})();
