/*
 * Times URL parsing, the navigation decisions made from a parsed URL, and the rendering of the
 * link script. Benchmarks that take an argument use it as an index into one shared address table,
 * so the same index means the same address throughout. The three decision benchmarks parse inside
 * the timed loop, so their figures include the cost that BM_Parse measures alone.
 */
#include <benchmark/benchmark.h>

#include "lib/link_script.h"
#include "lib/navigation.h"
#include "lib/popups.h"

namespace {

using fw::Url;

// Addresses a session goes through: the application, a long sign-in URL with bytes strict parsing
// refuses, a Supabase callback, a payment page and a foreign page.
const char* const URLS[] = {
    "https://app.velmora.com/dashboard?tab=plans#top",
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=123-abc.apps.googleusercontent.com"
    "&redirect_uri=https%3A%2F%2Fproj.supabase.co%2Fauth%2Fv1%2Fcallback&response_type=code"
    "&scope=openid%20email%20profile&state={\"n\":\"a|b^c\"}&access_type=offline&prompt=consent",
    "https://proj.supabase.co/auth/v1/callback?code=4f2a|9c&state=xyz",
    "https://checkout.stripe.com/c/pay/cs_live_a1B2c3#fidkdWxOYHwnPyd1blpxYHZxWjA0",
    "https://example.com/blog/2024/some-article?utm_source=app",
};

// Parsed once, before main runs. BM_MainNewWindow and BM_RenderLinkScript dereference it
// unchecked, so this address must parse.
const std::optional<Url> APP = Url::parse("https://app.velmora.com/");

void BM_Parse(benchmark::State& state) {
    const char* text = URLS[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(Url::parse(text));
}
// DenseRange includes both ends: 0 to 4 gives five runs, one per entry of URLS. A higher bound
// would index past the array.
BENCHMARK(BM_Parse)->DenseRange(0, 4);

void BM_MainNavigation(benchmark::State& state) {
    const char* text = URLS[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(shell::decide_main_navigation(Url::parse(text), APP));
}
BENCHMARK(BM_MainNavigation)->DenseRange(0, 4);

void BM_MainNewWindow(benchmark::State& state) {
    const char* text = URLS[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(shell::decide_main_new_window(Url::parse(text), *APP));
}
BENCHMARK(BM_MainNewWindow)->DenseRange(0, 4);

void BM_PopupNavigation(benchmark::State& state) {
    const char* text = URLS[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(shell::decide_popup_navigation(Url::parse(text), APP));
}
BENCHMARK(BM_PopupNavigation)->DenseRange(0, 4);

// The host tests alone, on an already parsed URL.
void BM_IsOwnUrl(benchmark::State& state) {
    // The dereference requires every entry of URLS to parse; the decision benchmarks pass the
    // optional on instead.
    const Url url = *Url::parse(URLS[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(shell::is_own_url(url, APP));
}
BENCHMARK(BM_IsOwnUrl)->DenseRange(0, 4);

void BM_RenderLinkScript(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(shell::render_link_script(*APP));
}
BENCHMARK(BM_RenderLinkScript);

}  // namespace
