// The page's view runtime: applies patch lists from the program and forwards
// the user's actions to it. It holds no application rules.
(function () {
  "use strict";
  function post(message) {
    window.webkit.messageHandlers.gbx.postMessage(JSON.stringify(message));
  }
  window.gbxApply = function (patches) {
    for (const patch of patches) {
      const el = document.getElementById(patch.id);
      if (!el) continue;
      if (patch.op === "text") el.textContent = patch.text;
      else if (patch.op === "hidden") el.hidden = !!patch.hidden;
    }
  };
  document.addEventListener("DOMContentLoaded", function () {
    post({ type: "ready" });
  });
})();
