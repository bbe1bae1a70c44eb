#include "lib/badge.h"

#include "lib/app_page.h"
#include "lib/main_window.h"

namespace shell {

namespace {

// Stands for the app host's name, as a JSON string, in BADGE_SCRIPT.
constexpr std::string_view HOST_SLOT = "__VARA_APP_HOST__";

// The standard's checks of the count (a finite number, truncated, from 0 up to the largest exact
// integer) are made here, so that the page sees the TypeError it expects; the shell checks again.
// window.__VARA__ is looked up at each call: the bridge defines it, unchangeable, after this
// script.
constexpr std::string_view BADGE_SCRIPT = R"JS((function () {
  if (window.top !== window || location.protocol !== "https:" || location.hostname !== __VARA_APP_HOST__) return;
  var Prom = Promise, Err = DOMException;
  function send(args) {
    var shell = window.__VARA__;
    if (!shell) return Prom.reject(new Err("the desktop shell cannot be reached", "InvalidStateError"));
    return shell.invoke("vara_set_badge", args).then(function () {}, function (why) {
      throw new Err(String(why), "NotAllowedError");
    });
  }
  function setAppBadge() {
    var contents = arguments[0];
    if (contents === undefined) return send({});
    var count = Math.trunc(Number(contents));
    if (!isFinite(count)) return Prom.reject(new TypeError("setAppBadge: the count is not a finite number"));
    if (count < 0 || count > Number.MAX_SAFE_INTEGER) return Prom.reject(new TypeError("setAppBadge: the count is out of range"));
    return send({ count: count + 0 });
  }
  function clearAppBadge() { return send({ count: 0 }); }
  [["setAppBadge", setAppBadge], ["clearAppBadge", clearAppBadge]].forEach(function (method) {
    Object.defineProperty(Navigator.prototype, method[0], { value: method[1], writable: true, configurable: true, enumerable: true });
  });
})();)JS";

std::string refused(std::string_view why) {
    return std::string(SET_BADGE) + ": " + std::string(why);
}

// The main window entry's title: what the window is titled without a badge.
std::string main_title(const fw::AppHandle& app) {
    for (const fw::WindowConfig& window : app.config().windows)
        if (window.label == fw::MAIN_WINDOW_LABEL) return window.title;
    return app.package_info().name;
}

}  // namespace

fw::Result<fw::AppBadge> requested_badge(const fw::Caller& caller, const fw::Json& args,
                                         const std::optional<fw::Url>& app_url) {
    FW_TRY(require_app_page(SET_BADGE, caller, app_url));
    const auto count = args.is_object() ? args.find("count") : args.end();
    if (args.is_object() && count == args.end()) return fw::AppBadge::flag();
    const bool whole = args.is_object() && count->is_number_integer() &&
                       (count->is_number_unsigned() || count->get<std::int64_t>() >= 0);
    if (!whole) return fw::error(refused("expected {\"count\": a whole number from 0} or {}"));
    return fw::AppBadge::of(count->get<std::uint64_t>());
}

fw::Result<fw::Json> vara_set_badge(const fw::AppHandle& app, const fw::Caller& caller,
                                    const fw::Json& args, const std::optional<fw::Url>& app_url) {
    const fw::AppBadge badge = FW_TRY(requested_badge(caller, args, app_url));
    // Where the desktop shows no badge, the title still does.
    app.set_badge(badge);
    if (const std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL))
        main->set_title(fw::badged_title(main_title(app), badge));
    return fw::Json(nullptr);
}

std::string render_badge_script(const fw::Url& app_url) {
    std::string script(BADGE_SCRIPT);
    script.replace(script.find(HOST_SLOT), HOST_SLOT.size(), fw::Json(app_url.host()).dump());
    return script;
}

}  // namespace shell
