#pragma once

// The hosted app as the benchmarks see it: a few pages of about 20 KB of HTML that share a 40 KB
// style sheet, a 200 KB script and a 125 KB image, as a typical single-page app's first load has.
//
// Every page reports to the sandbox's server once its content is on screen (after its load event
// and two animation frames): `/__report?painted=<page>`. With `await_walk`, the home page then asks
// the server for a walk at `/bench/walk` every quarter second; a benchmark serves one as
// "id=<id>&tour=<N>" or "id=<id>&popups=<N>":
//   tour     go from page to page by script, N times; then `/__report?tour=done&walk=<id>`;
//   popups   N times: open a sign-in popup that closes itself as soon as it has painted and wait
//   until
//            it has closed; then `/__report?popups=done&walk=<id>` ("blocked" if one did not open).
// Then the page waits for the next walk, with another id.

#include <string>
#include <string_view>

#include "harness/sandbox.h"

namespace bench {

inline constexpr std::string_view STAND_IN_HOST = "app.velmora.com";
// The sign-in host the popups of the walk open (one the shell keeps in a popup).
inline constexpr std::string_view SIGN_IN_HOST = "accounts.google.com";

struct StandInSizes {
    std::size_t html = 0;
    std::size_t css = 0;
    std::size_t script = 0;
    std::size_t image = 0;
};

struct StandInOptions {
    bool await_walk = false;
    // Answers as a hosted app does: the pages "Cache-Control: no-cache", the assets cacheable for
    // an hour, so a later launch in the same profile takes them from the disk cache.
    bool cache_headers = false;
};

// Serves the app on STAND_IN_HOST (its pages at "/" and "/<name>") and the closing sign-in page on
// SIGN_IN_HOST. Returns the sizes of one page and of the assets.
fw::Result<StandInSizes> serve_stand_in_app(e2e::Sandbox& sandbox,
                                            const StandInOptions& options = {});

}  // namespace bench
