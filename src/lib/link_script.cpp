/*
 * Builds the click-intercepting script for one app URL: two host lists come from the navigation
 * constants, are rendered as script string literals and are spliced into a fixed template. The
 * lists carry exact hosts only; the template tests the Whop and Supabase suffixes itself. Its
 * listener is registered for the capture phase, so it sees a click before handlers on the clicked
 * element do.
 */
#include "lib/link_script.h"

#include <cstdio>

#include "lib/navigation.h"

namespace shell {

// The suffix tests are regular expressions anchored at the end, with the dots of WHOP_SUFFIX and
// SUPABASE_SUFFIX escaped. An SVG link's href is an object, so its attribute is read instead.
const std::string_view LINK_SCRIPT = R"JS((function () {
  var own = [__OWN_HOSTS__];
  var whop = /\.whop\.com$/;
  if (window.top !== window || (own.indexOf(location.host) < 0 && !whop.test(location.host))) return;
  var inside = [__INSIDE_HOSTS__];
  var supabase = /\.supabase\.co$/;
  document.addEventListener("click", function (e) {
    if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
    var t = e.target;
    var a = t && t.closest ? t.closest("a[href]") : null;
    if (!a) return;
    var href = typeof a.href === "string" ? a.href : a.getAttribute("href");
    var u;
    try { u = new URL(href, location.href); } catch (err) { return; }
    if (u.protocol === "mailto:" || (u.protocol === "https:" && inside.indexOf(u.host) < 0 &&
        !supabase.test(u.host) && !whop.test(u.host))) {
      e.preventDefault();
      e.stopPropagation();
      window.open(u.href, "_blank");
    }
  }, true);
})();
)JS";

std::vector<std::string> link_script_own_hosts(const fw::Url& app_url) {
    std::vector<std::string> own{app_url.host()};
    for (std::string& sibling : sibling_hosts(app_url)) own.push_back(std::move(sibling));
    for (std::string_view host : PAYMENT_HOSTS) own.emplace_back(host);
    return own;
}

// Extends the own list instead of starting a new one, so a host whose pages the script acts on is
// also one whose links it leaves alone.
std::vector<std::string> link_script_inside_hosts(const fw::Url& app_url) {
    std::vector<std::string> inside = link_script_own_hosts(app_url);
    for (std::string_view host : SIGN_IN_HOSTS) inside.emplace_back(host);
    return inside;
}

// Works byte by byte and passes bytes from 0x80 up unchanged, so UTF-8 text survives. An empty
// vector gives an empty string, which leaves a valid empty array in the script.
std::string render_script_list(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        for (char c : entries[i]) {
            // Where char is signed, bytes from 0x80 up are negative and would pass the test for
            // control characters below; the unsigned copy prevents that.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                        out += escape;
                    } else {
                        out += c;
                    }
            }
        }
        out += '"';
    }
    return out;
}

std::string render_link_script(const fw::Url& app_url) {
    // Both slots are located in the template before anything is put in, so host text can never be
    // taken for a slot.
    const std::size_t own_at = LINK_SCRIPT.find(LINK_SCRIPT_OWN_SLOT);
    const std::size_t inside_at = LINK_SCRIPT.find(LINK_SCRIPT_INSIDE_SLOT);
    const std::size_t own_end = own_at + LINK_SCRIPT_OWN_SLOT.size();
    const std::size_t inside_end = inside_at + LINK_SCRIPT_INSIDE_SLOT.size();

    std::string script(LINK_SCRIPT.substr(0, own_at));
    script += render_script_list(link_script_own_hosts(app_url));
    // The length is the gap between the slots, so the own slot must come before the inside slot in
    // the template; in the other order the subtraction would wrap around.
    script += LINK_SCRIPT.substr(own_end, inside_at - own_end);
    script += render_script_list(link_script_inside_hosts(app_url));
    script += LINK_SCRIPT.substr(inside_end);
    return script;
}

}  // namespace shell
