#pragma once

// Internal to the GTK backend: the edge between C callbacks and our code.

#include <exception>
#include <string>

#include "framework/diagnostics.h"

namespace fw::gtk {

// Runs `body` at a C callback boundary: an exception never travels into GTK or WebKit.
template <class R, class F>
R at_boundary(const char* where, R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        diagnose(Voice::Shell, std::string(where) + ": " + e.what());
    } catch (...) {
        diagnose(Voice::Shell, std::string(where) + ": unknown exception");
    }
    return fallback;
}

template <class F>
void at_boundary(const char* where, F&& body) noexcept {
    at_boundary(where, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace fw::gtk
