#include "page/page_failure.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "framework/translations.h"
#include "i18n.h"

namespace fw::gtk {

bool shows_failure_page(GQuark domain, int code) {
    if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR ||
        domain == WEBKIT_DOWNLOAD_ERROR)
        return false;
    if (domain == WEBKIT_NETWORK_ERROR)
        return code != WEBKIT_NETWORK_ERROR_CANCELLED &&
               code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
               code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
    if (domain == G_IO_ERROR) return code != G_IO_ERROR_CANCELLED;
    // Name resolution, TLS and the HTTP library's own failures: the server could not be reached.
    return true;
}

std::chrono::seconds retry_delay(unsigned failures) {
    const unsigned doublings = std::clamp(failures, 1u, 6u) - 1;
    return std::min(std::chrono::seconds(2 << doublings), std::chrono::seconds(60));
}

CrashAnswer answer_crash(std::optional<std::chrono::steady_clock::time_point> previous,
                         std::chrono::steady_clock::time_point now) {
    if (previous && now - *previous < std::chrono::minutes(1)) return CrashAnswer::ShowPage;
    return CrashAnswer::Reload;
}

namespace {

std::string escape_html(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string render_failure_page(const FailurePage& page) {
    const std::string name = escape_html(page.product_name);
    const char* product = page.product_name.c_str();
    std::string sentence, button;
    switch (page.kind) {
        case FailureKind::Unreachable:
            sentence = fw::format_text(
                // TRANSLATORS: %s is the product's name, such as Velmora.
                _("%s cannot reach its server right now and will try again by itself."), product);
            button = _("Try again");
            break;
        case FailureKind::Insecure:
            sentence = fw::format_text(
                // TRANSLATORS: %s is the product's name, such as Velmora.
                _("%s could not make a secure connection to its server and will try again by "
                  "itself."),
                product);
            button = _("Try again");
            break;
        case FailureKind::Crashed:
            sentence = fw::format_text(
                // TRANSLATORS: %s is the product's name, such as Velmora.
                _("%s stopped showing this page because of a problem."), product);
            // TRANSLATORS: the button that loads the page again.
            button = _("Reload");
            break;
    }
    std::string icon;
    if (!page.icon_url.empty()) icon = "<img src=\"" + escape_html(page.icon_url) + "\" alt=\"\">";
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>)" +
           name + R"(</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #f6f7f9; color: #22252b;
       font: 16px/1.5 system-ui, "Cantarell", "DejaVu Sans", sans-serif; }
main { max-width: 28em; padding: 2em; text-align: center; }
img { width: 96px; height: 96px; }
h1 { font-size: 1.6em; font-weight: 600; margin: 0.4em 0; }
p { margin: 0 0 1.6em; }
button { font: inherit; font-weight: 600; color: #ffffff; background: #2f6fde; border: 0; border-radius: 8px;
         padding: 0.6em 2.4em; cursor: pointer; }
button:focus-visible { outline: 3px solid #9dbcf2; }
@media (prefers-color-scheme: dark) { body { background: #1f2126; color: #e8eaee; } }
</style></head>
<body><main>)" +
           icon + "<h1>" + name + "</h1><p>" + escape_html(sentence) +
           R"html(</p><button id="reload" autofocus onclick="location.reload()">)html" +
           escape_html(button) + "</button></main></body></html>\n";
}

}  // namespace fw::gtk
