// Runs the badge script in a bare context that stands in for a page, then calls the methods it gave
// navigator as a scenario (JSON file named by the first argument) says, and prints what reached the
// shell and how each call ended, as JSON.
"use strict";
const vm = require("vm");
const fs = require("fs");

const scenario = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const invoked = [];

function Navigator() {}
const navigator = new Navigator();
const win = {
  __VARA__: {
    invoke(command, args) {
      invoked.push([command, args]);
      return scenario.refusal === undefined ? Promise.resolve(null) : Promise.reject(scenario.refusal);
    },
  },
};
win.top = scenario.frame ? {} : win;
const context = { window: win, navigator, Navigator, location: new URL(scenario.page), DOMException };
vm.runInContext(scenario.script, vm.createContext(context));

(async () => {
  const out = {
    methods: ["setAppBadge", "clearAppBadge"].map((name) => typeof navigator[name]),
    calls: [],
  };
  for (const call of scenario.calls || []) {
    const before = invoked.length;
    const args = vm.runInNewContext(call.args);
    let outcome;
    try {
      const value = await navigator[call.method](...args);
      outcome = value === undefined ? "resolved" : "resolved with a value";
    } catch (e) {
      outcome = e && e.name ? e.name + (e.name === "NotAllowedError" ? ": " + e.message : "") : String(e);
    }
    out.calls.push({ sent: invoked.slice(before), outcome });
  }
  process.stdout.write(JSON.stringify(out));
})();
