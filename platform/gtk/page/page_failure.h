#pragma once

// How a window answers a page that cannot load or whose engine process ended: which failures get
// the application's own page, how long it waits before trying again, and the page itself.

#include <glib.h>

#include <chrono>
#include <optional>
#include <string>

namespace fw::gtk {

// Whether a failed top-level load shows the application's own page, which retries by itself.
// Cancelled loads, loads the navigation policy stopped and loads that became downloads keep the
// engine's handling: nothing is wrong with the connection.
bool shows_failure_page(GQuark domain, int code);

// The wait before the next attempt after `failures` failed attempts in a row (1 or more): doubling
// from two seconds, never more than a minute.
std::chrono::seconds retry_delay(unsigned failures);

enum class CrashAnswer { Reload, ShowPage };

// A crashed page is reloaded, unless the previous crash was less than a minute ago.
CrashAnswer answer_crash(std::optional<std::chrono::steady_clock::time_point> previous,
                         std::chrono::steady_clock::time_point now);

enum class FailureKind { Unreachable, Insecure, Crashed };

struct FailurePage {
    std::string product_name;
    std::string icon_url;  // an image URL (a data URL of the application's icon), or empty
    FailureKind kind = FailureKind::Unreachable;
};

// The page's HTML: the icon, the product name, one sentence and a button that reloads the page.
std::string render_failure_page(const FailurePage& page);

}  // namespace fw::gtk
