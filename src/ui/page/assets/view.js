// The page's view runtime: applies the patch lists that the program sends through
// window.gbxApply(patches) and forwards what the user does to the program. It holds
// no application rules; what a click or a change means is decided by the program.
//
// Patches (see ui/controller/page_view.hpp): text, hidden, class, checked, disabled,
// attr, value, style, children, focus, select. Text is only ever set as text. Elements are
// built with createElement from descriptions {"tag","classes","attrs","text",
// "children"}; {"tag":"#text","text":S} is a text node. Only the tags, attributes and
// style properties allowed below are accepted; a patch that breaks these rules, or
// names an unknown element, is skipped whole and reported as an "error" message.
// Replacing an element's children keeps its scroll position and, where the same
// control is there again, the keyboard focus inside it.
//
// Messages, posted as JSON strings to window.webkit.messageHandlers.gbx:
//   {"type":"ready"}
//       once, when the document has loaded (DOMContentLoaded).
//   {"type":"click","id":I}
//       a click on, or inside, an enabled button that has an id and lies in no list.
//   {"type":"change","id":I,"checked":B}
//       a check box that has an id and lies in no list was ticked or unticked.
//   {"type":"list-click","id":L,"action":A,"path":P,"tag":T}
//       a click inside a list (an element marked data-list; L is its id) on, or inside,
//       an element carrying data-action or data-path. A and P are those attributes
//       ("" when absent) and T the element's lower-case tag name. The click's default
//       action is suppressed. Form fields in a list report through list-change only.
//   {"type":"list-change","id":L,"path":P,"checked":B}
//       a check box inside a list changed; P is its data-path ("" when absent).
//   {"type":"backdrop","id":O}
//       a click on an overlay's backdrop itself (the element marked data-backdrop),
//       not on the dialog inside it.
//   {"type":"escape","id":O}
//       Escape pressed while the overlay O is open (the last open one in the page).
//   {"type":"<F>-submit", <name>: <value>, ...}
//       a form block (marked data-form="F") is submitted: a click on its button marked
//       data-submit, or Enter in its field marked data-submit-on-enter (the key's
//       default action is suppressed). Each named input of the block gives its value
//       as typed. The email dialog sends {"type":"email-submit","email":E,"password":P}.
//   {"type":"focus"}
//       the window gained the keyboard focus.
//   {"type":"error","message":M,"filename":F,"lineno":N,"colno":N[,"errorName":S,"errorMessage":S]}
//       an uncaught script error; errorName and errorMessage are there when the event
//       carries an error object. A rejected patch is reported with filename "gbxApply",
//       lineno its index in the list and colno 0.
//   {"type":"rejection","reason":R,"reasonType":T[,"reasonName":S]}
//       a promise rejection nobody handled: R is the value as text (an error object's
//       message), T its JavaScript type (typeof), reasonName an error object's name.
//
// The keyboard: Enter on a check box ticks it as Space does; Enter and Space on an
// element marked role="button" click it. An overlay that a
// patch shows takes the keyboard focus into its dialog (unless a control inside
// already has it), keeps Tab and Shift+Tab inside while it is open, and gives the
// focus back to the control that had it before when it closes.
(function () {
  "use strict";

  const TAGS = new Set([
    "div", "span", "p", "ul", "ol", "li", "img", "button", "input", "label",
    "strong", "em", "small", "b", "i", "br", "time",
  ]);
  const ATTRS = new Set([
    "class", "type", "alt", "src", "title", "role", "name", "value", "checked",
    "disabled", "tabindex", "width", "height", "datetime", "loading", "draggable",
    "aria-label", "aria-hidden", "aria-live", "aria-checked",
  ]);
  const URL_ATTRS = new Set(["src"]);
  const STYLES = new Set([
    "width", "height", "min-width", "max-width", "min-height", "max-height",
    "opacity", "transform", "flex-basis",
  ]);

  function post(message) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.gbx) {
      handlers.gbx.postMessage(JSON.stringify(message));
    }
  }

  function textOf(value) {
    try {
      return String(value);
    } catch (err) {
      return Object.prototype.toString.call(value);
    }
  }

  function isErrorObject(value) {
    return value !== null && typeof value === "object" && typeof value.message === "string";
  }

  // ---- Patches -------------------------------------------------------------

  function elementById(id) {
    const el = typeof id === "string" ? document.getElementById(id) : null;
    if (!el) throw new Error("unknown element id " + JSON.stringify(id));
    return el;
  }

  // Pictures come from the page's own origin only: its assets, and the queue's
  // thumbnails and previews that the program serves there.
  const IMAGE_PATHS = ["/assets/", "/thumb/", "/preview/"];
  function allowedUrl(value) {
    const text = value.trim();
    if (text === "") return true;
    let url;
    try {
      url = new URL(text, document.baseURI);
    } catch (err) {
      return false;
    }
    return url.protocol === location.protocol && url.host === location.host &&
      IMAGE_PATHS.some(function (prefix) { return url.pathname.startsWith(prefix); });
  }

  // Sets or removes one attribute: true sets it empty (a boolean attribute), false
  // and null remove it, anything else is set as text.
  function setAttribute(el, name, value) {
    const key = textOf(name).toLowerCase();
    if (!ATTRS.has(key) && !/^data-[a-z0-9-]+$/.test(key)) {
      throw new Error("attribute not allowed: " + key);
    }
    if (value === null || value === undefined || value === false) {
      el.removeAttribute(key);
      return;
    }
    if (value !== true && typeof value !== "string") {
      throw new Error("attribute " + key + " needs text, true, false or null");
    }
    const text = value === true ? "" : value;
    if (URL_ATTRS.has(key) && !allowedUrl(text)) throw new Error("address not allowed in " + key);
    el.setAttribute(key, text);
  }

  function listOf(value, what) {
    if (value === undefined) return [];
    if (!Array.isArray(value)) throw new Error(what + " must be a list");
    return value;
  }

  function build(desc) {
    if (desc === null || typeof desc !== "object") throw new Error("element description is not an object");
    if (desc.tag === "#text") return document.createTextNode(textOf(desc.text ?? ""));
    const tag = textOf(desc.tag).toLowerCase();
    if (!TAGS.has(tag)) throw new Error("tag not allowed: " + tag);
    const el = document.createElement(tag);
    for (const name of listOf(desc.classes, "classes")) el.classList.add(textOf(name));
    if (desc.attrs !== undefined && (desc.attrs === null || typeof desc.attrs !== "object" || Array.isArray(desc.attrs))) {
      throw new Error("attrs must be an object");
    }
    for (const [name, value] of Object.entries(desc.attrs || {})) setAttribute(el, name, value);
    if (desc.text !== undefined && desc.text !== null) el.textContent = textOf(desc.text);
    for (const child of listOf(desc.children, "children")) el.appendChild(build(child));
    return el;
  }

  // What the user sees of an element whose children are replaced: where it is
  // scrolled to, and which control inside it has the keyboard focus. A control
  // is known again after the rebuild by its id, or by its tag, type, data-action
  // and data-path (one of the last two present).
  function identityOf(el) {
    if (el.id) return { id: el.id };
    const action = el.getAttribute("data-action");
    const path = el.getAttribute("data-path");
    if (action === null && path === null) return null;
    return { tag: el.tagName, type: el.getAttribute("type"), action: action, path: path };
  }

  function sameIdentity(el, identity) {
    if (identity.id !== undefined) return el.id === identity.id;
    return el.tagName === identity.tag && el.getAttribute("type") === identity.type &&
      el.getAttribute("data-action") === identity.action && el.getAttribute("data-path") === identity.path;
  }

  function viewOf(el) {
    const active = document.activeElement;
    const focused = active && active !== el && el.contains(active) ? identityOf(active) : null;
    return { top: el.scrollTop, left: el.scrollLeft, focused: focused };
  }

  function restoreView(el, view) {
    el.scrollTop = view.top;
    el.scrollLeft = view.left;
    if (!view.focused) return;
    for (const candidate of el.querySelectorAll("*")) {
      if (sameIdentity(candidate, view.focused)) {
        candidate.focus({ preventScroll: true });
        return;
      }
    }
  }

  function requireProperty(el, name) {
    if (!(name in el)) throw new Error("element " + el.id + " has no " + name + " flag");
  }

  const OPS = {
    text(el, p) { el.textContent = textOf(p.text ?? ""); },
    hidden(el, p) { el.hidden = !!p.hidden; },
    class(el, p) { el.classList.toggle(textOf(p.name), !!p.on); },
    checked(el, p) { requireProperty(el, "checked"); el.checked = !!p.checked; },
    disabled(el, p) { requireProperty(el, "disabled"); el.disabled = !!p.disabled; },
    attr(el, p) { setAttribute(el, p.name, p.value); },
    value(el, p) { requireProperty(el, "value"); el.value = textOf(p.value ?? ""); },
    style(el, p) {
      const name = textOf(p.name).toLowerCase();
      if (!STYLES.has(name)) throw new Error("style property not allowed: " + name);
      if (p.value === null || p.value === undefined) el.style.removeProperty(name);
      else el.style.setProperty(name, textOf(p.value));
    },
    children(el, p) {
      // Everything is built before the old children go, so a bad description
      // leaves the element as it was.
      const nodes = listOf(p.children, "children").map(build);
      const view = viewOf(el);
      el.replaceChildren(...nodes);
      restoreView(el, view);
    },
    focus(el) { el.focus(); },
    select(el) { requireProperty(el, "select"); el.focus(); el.select(); },
  };

  // ---- Dialogs and the keyboard focus --------------------------------------

  // Overlay id -> what had the keyboard focus when it opened (the element, and how
  // to know it again should a list rebuild replace it).
  const openers = new Map();

  function focusables(root) {
    const candidates = root.querySelectorAll(
      "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])");
    return Array.from(candidates).filter(function (el) {
      return !el.disabled && !el.closest("[hidden]") && el.getClientRects().length > 0;
    });
  }

  function openOverlays() {
    return Array.from(document.querySelectorAll("[data-backdrop]")).filter(function (el) { return !el.hidden; });
  }

  function topOverlay() {
    const open = openOverlays();
    return open.length > 0 ? open[open.length - 1] : null;
  }

  function focusLost(overlay) {
    const active = document.activeElement;
    return !active || active === document.body || overlay.contains(active);
  }

  function giveFocusBack(opener) {
    if (!opener) return;
    let el = opener.element;
    if (!el.isConnected && opener.identity) {
      el = Array.from(document.querySelectorAll("*")).find(function (candidate) {
        return sameIdentity(candidate, opener.identity);
      });
    }
    if (el && el.isConnected && focusables(document).includes(el)) el.focus();
  }

  function syncDialogs() {
    for (const overlay of document.querySelectorAll("[data-backdrop]")) {
      const key = overlay.id;
      if (!overlay.hidden && !openers.has(key)) {
        const before = document.activeElement;
        openers.set(key, before && before !== document.body && !overlay.contains(before)
          ? { element: before, identity: identityOf(before) } : null);
        if (!overlay.contains(document.activeElement)) {
          const first = focusables(overlay)[0];
          if (first) first.focus();
        }
      } else if (overlay.hidden && openers.has(key)) {
        const opener = openers.get(key);
        openers.delete(key);
        if (focusLost(overlay)) giveFocusBack(opener);
      }
    }
  }

  function apply(patches) {
    const problems = [];
    function reject(index, text) {
      problems.push(text);
      post({ type: "error", message: text, filename: "gbxApply", lineno: index, colno: 0 });
    }
    if (!Array.isArray(patches)) {
      reject(0, "the patch list is not an array");
      return problems;
    }
    patches.forEach(function (patch, index) {
      try {
        const known = patch !== null && typeof patch === "object" && Object.prototype.hasOwnProperty.call(OPS, patch.op);
        if (!known) throw new Error("unknown op " + JSON.stringify(patch && patch.op));
        OPS[patch.op](elementById(patch.id), patch);
      } catch (err) {
        reject(index, "patch " + index + ": " + err.message);
      }
    });
    syncDialogs();
    return problems;
  }

  Object.defineProperty(window, "gbxApply", { value: apply, writable: false, configurable: false });

  // ---- What the user does ---------------------------------------------------

  function submitForm(form) {
    if (!form) return;
    const message = { type: form.getAttribute("data-form") + "-submit" };
    for (const input of form.querySelectorAll("input[name]")) {
      if (input.name !== "type") message[input.name] = input.value;
    }
    post(message);
  }

  function isFormField(el) {
    return el instanceof HTMLInputElement || el instanceof HTMLSelectElement ||
      el instanceof HTMLTextAreaElement || el instanceof HTMLLabelElement;
  }

  function onListClick(event, target, list) {
    for (let el = target; el && el !== list; el = el.parentElement) {
      if (isFormField(el)) return;
      if (el.hasAttribute("data-action") || el.hasAttribute("data-path")) {
        event.preventDefault();
        if (el.disabled) return;
        post({ type: "list-click", id: list.id, action: el.getAttribute("data-action") || "",
               path: el.getAttribute("data-path") || "", tag: el.tagName.toLowerCase() });
        return;
      }
    }
  }

  document.addEventListener("click", function (event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    if (target.hasAttribute("data-backdrop")) {
      if (target.id) post({ type: "backdrop", id: target.id });
      return;
    }
    const list = target.closest("[data-list]");
    if (list) {
      onListClick(event, target, list);
      return;
    }
    const button = target.closest("button");
    if (!button || button.disabled) return;
    if (button.hasAttribute("data-submit")) submitForm(button.closest("[data-form]"));
    else if (button.id) post({ type: "click", id: button.id });
  });

  document.addEventListener("change", function (event) {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || box.type !== "checkbox") return;
    const list = box.closest("[data-list]");
    if (list) post({ type: "list-change", id: list.id, path: box.getAttribute("data-path") || "", checked: box.checked });
    else if (box.id) post({ type: "change", id: box.id, checked: box.checked });
  });

  document.addEventListener("keydown", function (event) {
    if (event.key !== "Enter" || event.isComposing) return;
    const field = event.target instanceof Element ? event.target.closest("[data-submit-on-enter]") : null;
    if (!field) return;
    event.preventDefault();
    submitForm(field.closest("[data-form]"));
  });

  // Whether Shift is held, from its own key events: some ways of sending keys
  // leave the Tab event's shiftKey unset while the browser still moves backwards.
  let shiftDown = false;
  document.addEventListener("keyup", function (event) {
    if (event.key === "Shift") shiftDown = false;
  });
  window.addEventListener("blur", function () { shiftDown = false; });

  document.addEventListener("keydown", function (event) {
    if (event.key === "Shift") shiftDown = true;
    if (event.isComposing || event.defaultPrevented) return;
    const target = event.target instanceof Element ? event.target : null;
    if (event.key === "Escape") {
      const overlay = topOverlay();
      if (!overlay || !overlay.id) return;
      event.preventDefault();
      post({ type: "escape", id: overlay.id });
    } else if (event.key === "Tab") {
      const overlay = topOverlay();
      if (!overlay) return;
      const inside = focusables(overlay);
      const active = document.activeElement;
      const backwards = event.shiftKey || shiftDown;
      if (inside.length === 0) {
        event.preventDefault();
      } else if (backwards && (active === inside[0] || !overlay.contains(active))) {
        event.preventDefault();
        inside[inside.length - 1].focus();
      } else if (!backwards && (active === inside[inside.length - 1] || !overlay.contains(active))) {
        event.preventDefault();
        inside[0].focus();
      }
    } else if (event.key === "Enter" && target instanceof HTMLInputElement && target.type === "checkbox") {
      event.preventDefault();
      if (!target.disabled) target.click();
    } else if ((event.key === "Enter" || event.key === " ") && target && target.getAttribute("role") === "button" &&
               !(target instanceof HTMLButtonElement)) {
      // Something that is not a button but acts as one answers the keys a button does.
      event.preventDefault();
      target.click();
    }
  });

  window.addEventListener("focus", function (event) {
    if (event.target === window) post({ type: "focus" });
  });

  // The root element carries data-visibility ("visible" or "hidden"), so that the
  // stylesheet can keep decoration still while the window is hidden or minimised.
  function markVisibility() {
    document.documentElement.setAttribute("data-visibility", document.visibilityState);
  }
  document.addEventListener("visibilitychange", markVisibility);
  markVisibility();

  window.addEventListener("error", function (event) {
    const message = { type: "error", message: textOf(event.message ?? ""), filename: textOf(event.filename ?? ""),
                      lineno: event.lineno || 0, colno: event.colno || 0 };
    if (isErrorObject(event.error)) {
      message.errorName = textOf(event.error.name ?? "");
      message.errorMessage = event.error.message;
    }
    post(message);
  });

  window.addEventListener("unhandledrejection", function (event) {
    const reason = event.reason;
    const message = { type: "rejection", reason: isErrorObject(reason) ? reason.message : textOf(reason),
                      reasonType: typeof reason };
    if (isErrorObject(reason)) message.reasonName = textOf(reason.name ?? "");
    post(message);
  });

  function announceReady() {
    post({ type: "ready" });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", announceReady, { once: true });
  else announceReady();
})();
