/*
 * Checks the record that shell::build_edition_record makes from an edition source. The
 * VelmoraRecord tests build the real edition through velmora() and compare its identity, window,
 * icons, settings sections, embedded page and permissions with fixed values, so a change to the
 * edition has to be made here as well. The EditionRecord tests start from minimal_source() instead
 * and alter one field, which ties the outcome to that field. The icon size rule at the end stands
 * apart from both.
 */
#include "lib/edition.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "lib/window_icon.h"

namespace {

// Builds a new record on each call, so tests share no state. It uses EXPECT because the ASSERT
// macros return without a value and cannot be used in a function that returns one.
fw::Context velmora() {
    auto record = shell::build_edition_record(shell::edition_source());
    EXPECT_TRUE(record.ok()) << record.error();
    return std::move(record).value();
}

// The iterator pair copies the full length, so a zero byte would not cut the text short.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(VelmoraRecord, Identity) {
    const fw::Context c = velmora();
    EXPECT_EQ(c.config.product_name, "Velmora");
    EXPECT_EQ(c.config.version, "1.0.1");
    EXPECT_EQ(c.config.identifier, "com.velmora.desktop");
    EXPECT_EQ(c.package_info.name, "Velmora");
    EXPECT_EQ(c.package_info.version.to_string(), "1.0.1");
    // The package name is a value of its own and does not follow the product name.
    EXPECT_EQ(c.package_info.package_name, "tollan");
    EXPECT_FALSE(c.package_info.authors.empty());
    EXPECT_FALSE(c.package_info.description.empty());
}

TEST(VelmoraRecord, TheOneWindowEntryDiffersFromTheDefaultsOnlyWhereTheEditionSaysSo) {
    const fw::Context c = velmora();
    // Stops the test unless there is exactly one entry, as the reference below would be invalid
    // for an empty list.
    ASSERT_EQ(c.config.windows.size(), 1u);
    const fw::WindowConfig& w = c.config.windows[0];

    fw::WindowConfig expected;  // the framework's defaults, then the edition's nine changes
    expected.label = "main";
    expected.create = false;
    expected.url = fw::WindowUrl::external("https://app.velmora.com/");
    expected.title = "Velmora";
    expected.width = 1440;
    expected.height = 900;
    expected.min_width = 1000;
    expected.min_height = 640;
    expected.drag_drop_enabled = false;
    expected.background_color = fw::Rgba{255, 255, 255, 255};

    // Fields are compared one by one so that a failure names the field. A field added to
    // fw::WindowConfig is not covered until it gets a line here.
    EXPECT_EQ(w.label, expected.label);
    EXPECT_EQ(w.create, expected.create);
    EXPECT_EQ(w.url, expected.url);
    EXPECT_EQ(w.title, expected.title);
    EXPECT_EQ(w.width, expected.width);
    EXPECT_EQ(w.height, expected.height);
    EXPECT_EQ(w.min_width, expected.min_width);
    EXPECT_EQ(w.min_height, expected.min_height);
    // Compared with "unset" and not with `expected`, so these limits and the position must stay
    // empty even if the framework's defaults change.
    EXPECT_EQ(w.max_width, std::nullopt);
    EXPECT_EQ(w.max_height, std::nullopt);
    EXPECT_EQ(w.x, std::nullopt);
    EXPECT_EQ(w.y, std::nullopt);
    EXPECT_EQ(w.drag_drop_enabled, expected.drag_drop_enabled);
    EXPECT_EQ(w.background_color, expected.background_color);
    // Both ties must list the same flags in the same order; two flags swapped on one side would
    // compare unrelated values, and as all are flags the compiler might not object.
    EXPECT_EQ(
        std::tie(w.center, w.resizable, w.maximizable, w.minimizable, w.closable, w.decorations,
                 w.visible, w.focus, w.focusable, w.fullscreen, w.maximized, w.transparent,
                 w.always_on_top, w.always_on_bottom, w.visible_on_all_workspaces,
                 w.content_protected, w.skip_taskbar, w.shadow, w.incognito, w.zoom_hotkeys_enabled,
                 w.javascript_disabled, w.mock_capture_devices),
        std::tie(expected.center, expected.resizable, expected.maximizable, expected.minimizable,
                 expected.closable, expected.decorations, expected.visible, expected.focus,
                 expected.focusable, expected.fullscreen, expected.maximized, expected.transparent,
                 expected.always_on_top, expected.always_on_bottom,
                 expected.visible_on_all_workspaces, expected.content_protected,
                 expected.skip_taskbar, expected.shadow, expected.incognito,
                 expected.zoom_hotkeys_enabled, expected.javascript_disabled,
                 expected.mock_capture_devices));
    EXPECT_FALSE(w.theme.has_value());
    EXPECT_FALSE(w.devtools.has_value());
    // One check covers three optional settings: it fails as soon as any of them is set.
    EXPECT_FALSE(w.user_agent || w.proxy_url || w.additional_browser_args);
}

TEST(VelmoraRecord, FoldersIconsAndSecurity) {
    const fw::Context c = velmora();
    EXPECT_EQ(c.config.frontend_dist, "../web-shell");
    EXPECT_EQ(c.config.icons,
              (std::vector<std::string>{"icons/velm/icon.png", "icons/velm/icon.icns",
                                        "icons/velm/icon.ico"}));
    EXPECT_FALSE(c.config.security.csp.has_value());
    EXPECT_FALSE(c.config.security.freeze_prototype);
    EXPECT_EQ(c.config.security.pattern, fw::SecurityConfig::Pattern::Direct);
    EXPECT_FALSE(c.config.security.with_global_api);
    EXPECT_FALSE(c.config.security.asset_protocol);
    EXPECT_FALSE(c.config.tray);

    ASSERT_TRUE(c.default_window_icon.has_value());
    const auto& png = c.default_window_icon->bytes;
    // More than eight bytes means that there is data beyond the PNG signature, and it keeps the
    // reads below inside the buffer.
    ASSERT_GT(png.size(), 8u);
    // The signature starts with a byte that is not text, so the letters sit at positions 1 to 3.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

TEST(VelmoraRecord, ExactlyTheTwoSettingsSections) {
    // Binding a reference to a member of the returned temporary keeps the whole record alive until
    // the end of the test. Going through a function that returns a reference would not do so, and
    // `plugins` would dangle.
    const fw::Json& plugins = velmora().config.plugins;
    ASSERT_EQ(plugins.size(), 2u);
    // Comparing the dumped text covers the whole section: an additional key fails the test just as
    // a changed value does.
    EXPECT_EQ(
        plugins["desktop-web"].dump(),
        R"({"firstRun":"https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop","urlScheme":"velmora"})");

    const fw::Json& updater = plugins["updater"];
    ASSERT_EQ(updater.size(), 3u);
    EXPECT_EQ(updater["endpoints"].dump(),
              R"(["https://velmora-releases.s3.amazonaws.com/velm-desktop/latest.json"])");
    EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");

    // The key is the base64 text of a Minisign public key file: a comment naming the key id, then
    // the key line.
    const std::string pubkey = updater["pubkey"].get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    // Decoding shrinks the text, four characters giving at most three bytes, so a buffer as long
    // as the input is enough: 152 characters hold at most 114 bytes. The real length comes back in
    // `length`, and the resize drops the unused tail.
    std::string decoded(pubkey.size(), '\0');
    std::size_t length = 0;
    // No characters are given to skip and no end pointer is asked for, so a line break or other
    // stray character within the key makes the decoding fail.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                                pubkey.data(), pubkey.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    decoded.resize(length);
    EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key ")) << decoded;
    EXPECT_NE(decoded.find("\nRW"), std::string::npos);
}

TEST(VelmoraRecord, EmbeddedPageTable) {
    const fw::Context c = velmora();
    auto page = c.assets.get("/index.html");
    ASSERT_TRUE(page.has_value());
    // The exact size pins the page: an edit to it, even to white space that changes the length,
    // has to be matched here.
    EXPECT_EQ(page->size(), 303u);
    const std::string text = as_text(*page);
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(text.find("editions/web/*.json"), std::string::npos);
    EXPECT_NE(text.find("<meta charset=\"utf-8\"><title>Loading</title>"), std::string::npos);
    EXPECT_NE(text.find("<body style=\"background:#fff\"></body>"), std::string::npos);
    // Lookup is by exact key. The leading slash is required, "/" does not fall back to the index
    // page, and a trailing slash is not dropped.
    for (const char* other : {"index.html", "/", "/index.html/", "/favicon.ico"})
        EXPECT_FALSE(c.assets.get(other).has_value()) << other;
}

// The fetch scopes hold the six hosts of the edition file, none of them the edition's own app host.
TEST(VelmoraRecord, PermissionSetWithTheEditionsFetchHosts) {
    const fw::Context c = velmora();
    // Permissions are looked up in two steps: first the grants that match this command, window and
    // kind of page, then the http scopes belonging to those grants. Asking for a local page
    // matters, since the kind of page is part of the match.
    const auto fetch =
        c.permissions.matching("plugin:http|fetch", "main", "main", fw::PageKind::Local);
    std::vector<std::string> patterns;
    for (const fw::Scope& scope : c.permissions.scopes_for("http", fetch))
        for (const fw::Json& entry : scope.allow)
            patterns.push_back(entry["url"].get<std::string>());
    // The vectors are compared in order, so the hosts must keep their sequence as well as their
    // spelling.
    EXPECT_EQ(patterns, (std::vector<std::string>{
                            "https://app.lumora.io/*", "https://app.quillnest.com/*",
                            "https://qzvhkrnpaxwtlmbdseoy.supabase.co/*",
                            "https://qzvhkrnpaxwtlmbdseoy.functions.supabase.co/*",
                            "https://app.tessellio.com/*", "https://app.mirelle.app/*"}));
    EXPECT_TRUE(c.permissions.denied.empty());
    EXPECT_TRUE(c.permissions.service_scopes.empty());
    // A hosted page in the main window gets no grant for this window command.
    EXPECT_TRUE(c.permissions.matching("plugin:window|title", "main", "main", fw::PageKind::Hosted)
                    .empty());
}

// A source that builds without error, so a test that alters one field knows what made the record
// fail. Its window entry pairs the framework's default settings with an address.
shell::EditionSource minimal_source() {
    shell::EditionSource source;
    source.product_name = "Test";
    source.version = "1.0.1";
    source.identifier = "com.example.test";
    source.windows.push_back({fw::WindowConfig{}, std::string("https://app.example.com/")});
    return source;
}

TEST(EditionRecord, TheWindowAddressMustBeAnAbsoluteUrl) {
    struct Case {
        std::optional<std::string> url;
        std::optional<fw::WindowUrl> expected;  // nothing: the record fails
    };
    // A missing address and an empty one differ: without an address the window shows the embedded
    // index.html, while "" is taken as an address and fails. "app.velmora.com/" fails because it
    // has no scheme; plain http is accepted.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, fw::WindowUrl::app("index.html")},
             {"https://app.example.com/", fw::WindowUrl::external("https://app.example.com/")},
             {"http://app.example.com/x?q=1",
              fw::WindowUrl::external("http://app.example.com/x?q=1")},
             {"app.velmora.com/", std::nullopt},
             {"/index.html", std::nullopt},
             {"", std::nullopt},
         }) {
        shell::EditionSource source = minimal_source();
        source.windows[0].url = c.url;
        auto record = shell::build_edition_record(source);
        if (c.expected) {
            ASSERT_TRUE(record.ok()) << record.error();
            EXPECT_EQ(record->config.windows[0].url, *c.expected);
        } else {
            // Reading *c.url is allowed here because the one row without an address expects
            // success and never reaches this branch.
            ASSERT_FALSE(record.ok()) << *c.url;
            EXPECT_EQ(record.error(), "invalid window url `" + *c.url + "`: not an absolute URL");
        }
    }
}

TEST(EditionRecord, TheVersionMustBeASemanticVersion) {
    // In order: too few parts, a "v" prefix, too many parts, nothing at all, and a leading zero.
    for (const char* bad : {"1.0", "v1.0.1", "1.0.1.2", "", "01.0.1"}) {
        shell::EditionSource source = minimal_source();
        source.version = bad;
        auto record = shell::build_edition_record(source);
        EXPECT_FALSE(record.ok()) << bad;
    }
    shell::EditionSource source = minimal_source();
    source.version = "2.1.0-beta.2+build.7";
    auto record = shell::build_edition_record(source);
    ASSERT_TRUE(record.ok()) << record.error();
    // The pre-release part is split at its dots, and the build part after the plus sign is left
    // out: "beta.2+build.7" gives "beta" and "2".
    EXPECT_EQ(record->package_info.version.pre, (std::vector<std::string>{"beta", "2"}));
}

TEST(WindowIcon, ASystemIconSizeBelowOneCountsAs32) {
    // The edge lies between 0 and 1: a reported 0 becomes 32, while 1 is a real size and is kept.
    const std::pair<int, int> cases[] = {{-1, 32}, {0, 32}, {1, 1}, {32, 32}, {48, 48}, {256, 256}};
    for (const auto& [reported, used] : cases)
        EXPECT_EQ(shell::large_icon_size(reported), used) << reported;
}

}  // namespace
