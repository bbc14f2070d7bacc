// Native message boxes for the page: alert shows one and returns at once; confirm asks and
// gives a promise of the answer, since the box answers later than a synchronous call could.
(function () {
  'use strict';
  function text(message) {
    return message === undefined ? '' : String(message);
  }
  window.alert = function alert(message) {
    window.kzvHost
      .invoke('plugin:dialog|message', { message: text(message) })
      .catch(function (error) {
        console.error(error);
      });
  };
  window.confirm = async function confirm(message) {
    return await window.kzvHost.invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
