// Runs a page script in a bare context that stands in for a window, then dispatches clicks to the
// listeners it added and calls window.close. Reads a scenario (JSON file named by the first
// argument), prints what happened as JSON.
"use strict";
const vm = require("vm");
const fs = require("fs");

const scenario = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

const listeners = [];
const opened = [];
let assignedHref = null;
let nativeClose = 0;

const location = {
  get href() { return scenario.page; },
  set href(value) { assignedHref = String(value); },
  get host() { return new URL(scenario.page).host; },
};
const document = {
  addEventListener(type, listener, capture) { listeners.push({ type, listener, capture }); },
};
const win = {
  opener: scenario.opener ? {} : null,
  open(url, target) { opened.push([String(url), String(target)]); return {}; },
  close() { nativeClose += 1; },
};
win.top = scenario.frame ? {} : win;

const context = { window: win, document, location, URL };
const initialNames = Object.keys(context);
vm.runInContext(scenario.script, vm.createContext(context));

function anchorFor(link) {
  if (link.svg) return { href: { baseVal: link.href }, getAttribute: () => link.href };
  let href = link.href;
  try { href = new URL(link.href, scenario.page).href; } catch (e) { /* kept as written */ }
  return { href, getAttribute: () => link.href };
}

const clicks = (scenario.clicks || []).map((click) => {
  let target;
  if (click.no_closest) target = {};
  else {
    const anchor = click.href === undefined ? null : anchorFor(click);
    target = { closest: (selector) => (selector === "a[href]" ? anchor : null) };
  }
  let prevented = false, stopped = false;
  const event = {
    button: click.button || 0,
    ctrlKey: !!click.ctrl, shiftKey: !!click.shift, altKey: !!click.alt, metaKey: !!click.meta,
    target,
    preventDefault() { prevented = true; },
    stopPropagation() { stopped = true; },
  };
  const before = opened.length;
  for (const l of listeners) if (l.type === "click") l.listener(event);
  return { prevented, stopped, opened: opened.slice(before) };
});

let closeResult = null;
if (scenario.call_close) {
  win.close();
  closeResult = { native: nativeClose, href: assignedHref };
}

process.stdout.write(JSON.stringify({
  listeners: listeners.map((l) => ({ type: l.type, capture: l.capture })),
  clicks,
  close: closeResult,
  globals: Object.keys(context).filter((k) => !initialNames.includes(k)),
}));
