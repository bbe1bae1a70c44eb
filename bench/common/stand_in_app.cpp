/*
 * Generates a small web app in memory and registers it with the sandbox's server. The pages, style
 * sheet and script are grown in loops until they reach a target size, and the image is encoded at
 * several qualities to come near its own. Words, numbers and grain come from Lcg streams with
 * fixed seeds. The assets are built once per process and shared, while the pages are built on each
 * call because the options change them. In the browser, the script appended to the module table
 * reports each stage back to the server and takes walks from it.
 */
#include "stand_in_app.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {
namespace {

// The script holds its own copy of this list and tours the pages in its order, so the two must
// stay the same.
constexpr std::array<std::string_view, 4> PAGES = {"home", "library", "progress", "settings"};

// Each word starts with a lower-case ASCII letter, which sentence() relies on, and has no quotes
// or markup, since the words go unescaped into HTML and into JavaScript strings.
constexpr std::string_view WORDS[] = {
    "lesson",  "review",   "practice", "streak", "goal",    "chapter", "notes",
    "quiz",    "progress", "daily",    "focus",  "deck",    "recall",  "topic",
    "reading", "weekly",   "summary",  "level",  "session", "plan",
};

// A deterministic stream of numbers, so that every run serves the same bytes.
struct Lcg {
    std::uint32_t state = 12345;
    // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// Needs at least one word, because the first letter is turned into a capital in place.
std::string sentence(Lcg& random, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += WORDS[random.next() % std::size(WORDS)];
    }
    text[0] = char(text[0] - 'a' + 'A');
    return text + '.';
}

// The script's pathOf() builds the same paths for its tour; a change here has to be made there
// too.
std::string page_path(std::string_view page) {
    return page == "home" ? "/" : "/" + std::string(page);
}

std::string page_html(std::string_view page, bool await_walk) {
    // The seed comes from the length of the name: "home" gives 4 * 7919 = 31676. Names of equal
    // length draw the same text.
    Lcg random{std::uint32_t(page.size() * 7919)};
    std::string html =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta "
        "charset=\"utf-8\">\n<title>Velmora</title>\n"
        "<link rel=\"stylesheet\" href=\"/assets/app.css\">\n"
        "<script src=\"/assets/app.js\" defer></script>\n</head>\n";
    html += "<body data-page=\"" + std::string(page) + "\"" +
            (await_walk ? " data-await-walk" : "") + ">\n";
    html += "<header class=\"bar\"><div class=\"logo\"></div><h1>Velmora</h1><nav>";
    for (std::string_view other : PAGES)
        html += "<a href=\"" + page_path(other) + "\">" + std::string(other) + "</a>";
    html +=
        "</nav></header>\n<main>\n<section class=\"hero\"><img src=\"/assets/hero.jpg\" "
        "width=\"800\" "
        "height=\"500\" alt=\"\"><div><h2>" +
        sentence(random, 4) + "</h2><p>" + sentence(random, 30) +
        "</p></div></section>\n<div class=\"grid\">\n";
    // The size is checked before each card, so the page passes the limit by less than one card,
    // and the closing markup comes on top. The links cycle through the pages: card 5 points to
    // PAGES[1], the library.
    for (int card = 0; html.size() < 19'500; ++card) {
        html += "<article class=\"card c" + std::to_string(random.next() % 400) + "\"><h3>" +
                sentence(random, 3) + "</h3><p>" + sentence(random, 22) + "</p><a href=\"" +
                page_path(PAGES[card % PAGES.size()]) + "\">Open</a></article>\n";
    }
    html += "</div>\n<footer id=\"status\"></footer>\n</main>\n</body>\n</html>\n";
    return html;
}

std::string style_sheet() {
    std::string css =
        "html, body { margin: 0; font-family: \"DejaVu Sans\", sans-serif; background: #f4f6fb; "
        "color: #1d2b64; }\n"
        ".bar { display: flex; align-items: center; gap: 14px; padding: 18px 40px; background: "
        "#1d2b64; color: #fff; }\n"
        ".bar nav { margin-left: auto; display: flex; gap: 18px; } .bar a { color: #f7b267; }\n"
        ".logo { width: 40px; height: 40px; border-radius: 10px; background: #f7b267; }\n"
        ".hero { display: flex; gap: 24px; padding: 24px 40px; } .hero img { border-radius: 16px; "
        "}\n"
        ".grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 18px; padding: 0 40px "
        "40px; }\n"
        ".card { background: #fff; border-radius: 14px; padding: 18px; box-shadow: 0 2px 6px "
        "rgba(0,0,0,.12); }\n"
        ".card h3 { margin: 0 0 8px; font-size: 17px; } .card p { margin: 0 0 10px; line-height: "
        "1.5; }\n";
    for (int i = 0; css.size() < 40'000; ++i) {
        // 37 and 360 share no factor, so a hue comes back only after 360 rules. Rule 10 gets 370 %
        // 360 = 10.
        const int hue = i * 37 % 360;
        css += ".c" + std::to_string(i) + " { border-left: 4px solid hsl(" + std::to_string(hue) +
               ", 60%, 55%); }\n" + ".c" + std::to_string(i) +
               ":hover { transform: translateY(-2px); transition: transform .2s; " +
               "box-shadow: 0 6px 14px hsla(" + std::to_string(hue) + ", 60%, 40%, .25); }\n";
    }
    return css;
}

// The script: a module table of the size an app bundle has, part of which runs at start-up to fill
// the page, then the report and the walks.
std::string script() {
    std::string js = "\"use strict\";\nconst modules = [];\n";
    Lcg random{777};
    for (int i = 0; js.size() < 196'000; ++i) {
        const std::string n = std::to_string(i);
        // Each module loops 8 to 31 times with a multiplier of 3 to 99, so the functions differ in
        // their constants as well as their names.
        js += "modules.push(function m" + n + "(seed) { const values = []; for (let k = 0; k < " +
              std::to_string(8 + random.next() % 24) + "; k++) values.push((seed * " +
              std::to_string(3 + random.next() % 97) + " + k) % 1009); return { id: \"m" + n +
              "\", total: values.reduce((a, b) => a + b, 0), label: \"" +
              std::string(WORDS[random.next() % std::size(WORDS)]) + "\" }; });\n";
    }
    // render() calls every third module. A tour's state travels in the query string, because each
    // page load starts the script afresh: with tour=2 from home, the library is opened with tour=1
    // and the progress page with tour=0, which reports the end. Pages opened with a tour parameter
    // send no painted report. The page where a tour ends goes on polling, and passes the finished
    // id to follow() so that it does not take the same walk again. Popups are opened one at a
    // time, and the first that does not open ends the walk as "blocked".
    js += R"(
const PAGES = ["home", "library", "progress", "settings"];
const pathOf = (page) => (page === "home" ? "/" : "/" + page);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const report = (params) => fetch("/__report?" + new URLSearchParams(params), { keepalive: true });
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

function render() {
  let total = 0;
  for (let i = 0; i < modules.length; i += 3) total += modules[i](i).total;
  document.getElementById("status").textContent = modules.length + " modules, checksum " + total;
}

function tour(left, walk) {
  if (left <= 0) return report({ tour: "done", walk }).then(() => follow(walk));
  const next = PAGES[(PAGES.indexOf(document.body.dataset.page) + 1) % PAGES.length];
  location.href = pathOf(next) + "?" + new URLSearchParams({ tour: left - 1, walk });
}

async function popups(count) {
  for (let i = 0; i < count; i++) {
    const popup = window.open("https://accounts.google.com/bench/signin?n=" + i, "_blank", "width=480,height=640");
    if (!popup) return false;
    while (!popup.closed) await sleep(50);
  }
  return true;
}

// Waits for a walk other than the one just finished, and takes it.
async function follow(finished) {
  for (;;) {
    const response = await fetch("/bench/walk", { cache: "no-store" });
    if (response.ok) {
      const walk = new URLSearchParams(await response.text());
      const id = walk.get("id");
      if (id !== finished) {
        if (walk.has("tour")) return tour(Number(walk.get("tour")), id);
        const opened = await popups(Number(walk.get("popups")));
        await report({ popups: opened ? "done" : "blocked", walk: id });
        finished = id;
      }
    }
    await sleep(250);
  }
}

addEventListener("load", async () => {
  render();
  await painted();
  const params = new URLSearchParams(location.search);
  if (params.has("tour")) return tour(Number(params.get("tour")), params.get("walk"));
  await report({ painted: document.body.dataset.page });
  if ("awaitWalk" in document.body.dataset) return follow(null);
});
)";
    return js;
}

// A photo-like JPEG: smooth colour with grain, at the quality that brings it closest to 125 KB.
fw::Result<std::string> hero_image() {
    constexpr int WIDTH = 800, HEIGHT = 500;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, WIDTH, HEIGHT);
    // Rows may be padded beyond WIDTH * 3 bytes, so pixels are addressed by the stride.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    Lcg random;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            // The top three bits give 0 to 7, hence a grain of -4 to 3. The high bits are used
            // because the low bits of such a generator repeat after short periods.
            const int grain = int(random.next() >> 29) - 4;
            // Red rises from left to right, green from top to bottom, and blue falls from left to
            // right. At x = 400 red is 40 + 90 = 130 before grain.
            p[0] = guchar(std::clamp(40 + x * 180 / WIDTH + grain, 0, 255));
            p[1] = guchar(std::clamp(90 + y * 120 / HEIGHT + grain, 0, 255));
            p[2] = guchar(std::clamp(160 - x * 60 / WIDTH + grain, 0, 255));
        }
    std::string best;
    // Tries twelve qualities, from 95 down to 40. Only a strictly closer size replaces the best so
    // far, so a tie keeps the higher quality.
    for (int quality = 95; quality >= 40; quality -= 5) {
        gchar* buffer = nullptr;
        gsize size = 0;
        g_autoptr(GError) error = nullptr;
        const std::string q = std::to_string(quality);
        if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", q.c_str(),
                                       nullptr))
            return fw::error(std::string("cannot encode the stand-in image: ") + error->message);
        // Frees this pass's buffer at the end of the iteration; best keeps a copy of its bytes.
        g_autofree gchar* owned = buffer;
        // Sizes are unsigned, so the smaller is always taken from the larger; 120,000 bytes give a
        // distance of 5,000 where a plain n - 125'000 would wrap.
        const auto distance = [](std::size_t n) { return n > 125'000 ? n - 125'000 : 125'000 - n; };
        if (best.empty() || distance(size) < distance(best.size())) best.assign(buffer, size);
    }
    return best;
}

// What every page shares; made once per run, the same for both page variants.
struct Assets {
    std::string css, js, image;
};

fw::Result<Assets> make_assets() { return Assets{style_sheet(), script(), FW_TRY(hero_image())}; }

// The script's popups() polls until this window has closed before it opens the next, so the page
// has to close itself for a walk to go on.
constexpr std::string_view SIGN_IN_PAGE = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head>
<body><h1>Sign in</h1><p>Closes itself once painted.</p>
<script>requestAnimationFrame(() => requestAnimationFrame(() => window.close()));</script>
</body></html>
)";

}  // namespace

fw::Result<StandInSizes> serve_stand_in_app(e2e::Sandbox& sandbox, const StandInOptions& options) {
    // Built on the first call and kept for the life of the process. A failure is kept as well, so
    // later calls return the same error without trying again.
    static const fw::Result<Assets> made = make_assets();
    if (!made.ok()) return fw::error(made.error());
    const Assets& assets = made.value();

    const std::string host(STAND_IN_HOST);
    const auto headers = [&](const char* cache_control) {
        return options.cache_headers
                   ? std::vector<std::string>{std::string("Cache-Control: ") + cache_control}
                   : std::vector<std::string>{};
    };
    std::size_t html_size = 0;
    for (std::string_view page : PAGES) {
        // Only the home page can carry the attribute that makes the script ask for walks after its
        // painted report.
        const std::string html = page_html(page, options.await_walk && page == "home");
        // The size returned for the HTML is that of the home page alone, not the sum of the pages.
        if (page == "home") html_size = html.size();
        FW_TRY(sandbox.serve(host, page_path(page), {html, 200, "text/html", headers("no-cache")}));
    }
    const auto asset_headers = headers("public, max-age=3600");
    FW_TRY(sandbox.serve(host, "/assets/app.css", {assets.css, 200, "text/css", asset_headers}));
    FW_TRY(
        sandbox.serve(host, "/assets/app.js", {assets.js, 200, "text/javascript", asset_headers}));
    FW_TRY(
        sandbox.serve(host, "/assets/hero.jpg", {assets.image, 200, "image/jpeg", asset_headers}));
    // Host and path must match the address that the script's popups() opens, which is written out
    // there.
    FW_TRY(sandbox.serve(std::string(SIGN_IN_HOST), "/bench/signin",
                         {std::string(SIGN_IN_PAGE), 200, "text/html", {}}));
    return StandInSizes{html_size, assets.css.size(), assets.js.size(), assets.image.size()};
}

}  // namespace bench
