// What the shell does with the desktop session: the badge as the dock, the tray and the title show
// it and as the page may ask for it (the command on the windowless runtime), the autostart entry,
// the minimised start and which pages the main window names as not the app's.
#include <gtest/gtest.h>

#include <map>

#include "framework/app_badge.h"
#include "lib/autostart.h"
#include "lib/badge.h"
#include "lib/command_line.h"
#include "lib/foreign_page.h"
#include "lib/run.h"
#include "support/fake_runtime.h"

namespace {

using fw::AppBadge;

// The parse result is dereferenced during static initialisation, before a test can report a
// failure, so this literal has to stay a valid address.
const fw::Url APP_URL = *fw::Url::parse("https://app.velmora.com/");

TEST(AppBadge, ShowsACountAMarkOrNothing) {
    struct Case {
        AppBadge badge;
        // A number and a flag. The flag is true only in the rows with a positive count; a mark has
        // no number, so the dock gets {0, false} while the label and the title carry the bullet.
        fw::LauncherCount dock;
        std::string label, title;
    };
    // Only the dock's number is capped: for 18446744073709551615 it stops at 9223372036854775807,
    // while the label and the title keep all the digits.
    for (const Case& c : std::vector<Case>{
             {AppBadge::none(), {0, false}, "", "Velmora"},
             {AppBadge::of(0), {0, false}, "", "Velmora"},
             {AppBadge::of(3), {3, true}, "3", "Velmora (3)"},
             {AppBadge::of(1000000), {1000000, true}, "1000000", "Velmora (1000000)"},
             // A count beyond what the dock's 64-bit signed number holds shows the largest it can.
             {AppBadge::of(18446744073709551615ull),
              {9223372036854775807, true},
              "18446744073709551615",
              "Velmora (18446744073709551615)"},
             {AppBadge::flag(), {0, false}, "\u2022", "Velmora (\u2022)"},
         }) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(fw::launcher_count(c.badge), c.dock);
        EXPECT_EQ(fw::badge_label(c.badge), c.label);
        EXPECT_EQ(fw::badged_title("Velmora", c.badge), c.title);
    }
    // A count of zero is the same value as no badge, so code that compares badges needs no case of
    // its own for zero.
    EXPECT_EQ(AppBadge::of(0), AppBadge::none());
}

// Builds the caller of a command. The window label fills the first two members, so a row names it
// once; `local` has to be asked for, as a hosted page is the usual case here.
fw::Caller caller(std::string window, bool top, std::string page_url, bool local = false) {
    return fw::Caller{window, window, top, local, std::move(page_url), 1};
}

TEST(SetBadge, OnlyTheAppsTopPageInTheMainWindowMaySetAWholeCount) {
    const std::string refused_caller =
        "vara_set_badge: only the app's page in the main window may call it, not a frame or "
        "another window";
    const std::string not_app_host = "vara_set_badge: the calling page is not on the app's host";
    const std::string bad_args =
        "vara_set_badge: expected {\"count\": a whole number from 0} or {}";
    const fw::Caller app_page = caller("main", true, "https://app.velmora.com/inbox");
    struct Case {
        fw::Caller caller;
        fw::Json args;
        std::optional<AppBadge> badge;  // none: refused with `error`
        std::string error;
    };
    // An empty object asks for the mark, yet a null count is an error: leaving the key out and
    // sending null are different requests. 9007199254740991 is 2^53 - 1, the top of the range in
    // which a JavaScript number holds every whole number exactly. For the host, the port is
    // ignored (8443 passes) but the scheme counts (http fails), and the parent domain velmora.com
    // is not the app's host.
    for (const Case& c : std::vector<Case>{
             {app_page, {{"count", 3}}, AppBadge::of(3), ""},
             {app_page, fw::Json::parse(R"({"count":3})"), AppBadge::of(3), ""},
             {app_page, {{"count", 0}}, AppBadge::none(), ""},
             {app_page, fw::Json::object(), AppBadge::flag(), ""},
             {app_page, fw::Json::parse(R"({"count":9007199254740991})"),
              AppBadge::of(9007199254740991ull), ""},
             {caller("main", true, "https://app.velmora.com:8443/"),
              {{"count", 1}},
              AppBadge::of(1),
              ""},
             // The arguments.
             {app_page, {{"count", -1}}, std::nullopt, bad_args},
             {app_page, {{"count", 2.5}}, std::nullopt, bad_args},
             {app_page, {{"count", "3"}}, std::nullopt, bad_args},
             {app_page, {{"count", nullptr}}, std::nullopt, bad_args},
             {app_page, {{"count", true}}, std::nullopt, bad_args},
             {app_page, fw::Json(nullptr), std::nullopt, bad_args},
             {app_page, fw::Json::array({3}), std::nullopt, bad_args},
             // The caller: a frame, a popup, a local page, pages of other hosts.
             {caller("main", false, "https://app.velmora.com/"),
              {{"count", 1}},
              std::nullopt,
              refused_caller},
             {caller("signin-0", true, "https://app.velmora.com/"),
              {{"count", 1}},
              std::nullopt,
              refused_caller},
             {caller("main", true, "vara://localhost/index.html", true),
              {{"count", 1}},
              std::nullopt,
              refused_caller},
             {caller("main", true, "https://example.com/"),
              {{"count", 1}},
              std::nullopt,
              not_app_host},
             {caller("main", true, "https://velmora.com/"),
              {{"count", 1}},
              std::nullopt,
              not_app_host},
             {caller("main", true, "https://accounts.google.com/"),
              {{"count", 1}},
              std::nullopt,
              not_app_host},
             {caller("main", true, "http://app.velmora.com/"),
              {{"count", 1}},
              std::nullopt,
              not_app_host},
             {caller("main", true, ""), {{"count", 1}}, std::nullopt, not_app_host},
         }) {
        SCOPED_TRACE(c.caller.window + " " + c.caller.page_url + " " + c.args.dump());
        const fw::Result<AppBadge> badge = shell::requested_badge(c.caller, c.args, APP_URL);
        if (c.badge) {
            // The ASSERT leaves the test on failure, which keeps the dereference below from
            // reading a result that holds an error.
            ASSERT_TRUE(badge.ok()) << badge.error();
            EXPECT_EQ(*badge, *c.badge);
        } else {
            ASSERT_FALSE(badge.ok());
            EXPECT_EQ(badge.error(), c.error);
        }
    }
    // Local mode has no app page.
    EXPECT_EQ(shell::requested_badge(app_page, {{"count", 1}}, std::nullopt).error(), not_app_host);
}

// The badge goes to the runtime, which shows it on the dock and the tray, and to the main window's
// title; a refused call changes neither.
TEST(SetBadge, TheCommandShowsTheBadgeOnTheIconAndInTheMainWindowsTitle) {
    // Starts as null and is set through the fake_runtime call below. The test keeps it to read
    // what the shell sent to the runtime once the builder has taken that runtime over.
    test_support::FakeRuntime* runtime = nullptr;
    const fw::CommandHandler commands = shell::command_handler(nullptr);
    fw::Context context;
    fw::WindowConfig main;
    main.label = "main";
    main.title = "Velmora";
    main.url = fw::WindowUrl::external(APP_URL.text());
    context.config.windows = {main};
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok()) << app.error();
    test_support::FakeWindow& window = runtime->window("main");
    const fw::Caller app_page = caller("main", true, "https://app.velmora.com/inbox");

    struct Step {
        fw::Json args;
        AppBadge badge;
        std::string title;
    };
    // The steps run on one app, so each starts from the badge the last one left. The mark after a
    // count of 3 must give "Velmora (•)" and not "Velmora (3) (•)": the title is built from the
    // plain name each time. The zero step comes last so that the refused call below starts from a
    // clear badge.
    for (const Step& step : std::vector<Step>{
             {{{"count", 3}}, AppBadge::of(3), "Velmora (3)"},
             {fw::Json::object(), AppBadge::flag(), "Velmora (\u2022)"},
             {{{"count", 0}}, AppBadge::none(), "Velmora"},
         }) {
        SCOPED_TRACE(step.title);
        // The answer has two layers: the outer one tells whether the handler gave an answer at
        // all, the inner one whether the command succeeded. Both are checked before the value is
        // read, and success carries a JSON null.
        const auto answer = commands(app->handle(), app_page, "vara_set_badge", step.args);
        ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "");
        EXPECT_TRUE((*answer)->is_null());
        EXPECT_EQ(runtime->badges.back(), step.badge);
        EXPECT_EQ(window.title, step.title);
    }
    // The page is on the app's host, so the window label alone causes the refusal. Had the call
    // gone through, there would be a fourth badge and the title "Velmora (5)".
    const auto refused = commands(app->handle(), caller("popup", true, "https://app.velmora.com/"),
                                  "vara_set_badge", {{"count", 5}});
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(runtime->badges.size(), 3u);
    EXPECT_EQ(window.title, "Velmora");
}

// Two layers of escaping are applied in order. First the argument is quoted for the Exec key,
// where a dollar sign, a double quote, a backtick or a backslash gets a backslash in front; then
// the text is escaped as a desktop file string, which doubles each backslash. So $HOME becomes
// \$HOME and then \\$HOME, and one backslash ends up as four. A tab meets only the second layer
// and is written as \t.
TEST(Autostart, TheExecLineReadsBackAsTheProgramsPath) {
    // A percent sign starts a field code in Exec, so it is doubled, which needs no quotes. The
    // empty argument still becomes a pair of quotes, or it would vanish from the line.
    for (const auto& [argument, written] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/bin/velmora", "/usr/bin/velmora"},
             {"/opt/Velmora App/velmora", "\"/opt/Velmora App/velmora\""},
             {"/home/a/100%/velmora", "/home/a/100%%/velmora"},
             {"/home/a/it's/v", "\"/home/a/it's/v\""},
             {"/home/a/$HOME/v", "\"/home/a/\\\\$HOME/v\""},
             {"/home/a/\"q\"/v", "\"/home/a/\\\\\"q\\\\\"/v\""},
             {"/home/a/back\\slash/v", "\"/home/a/back\\\\\\\\slash/v\""},
             {"/home/a/`cmd`/v", "\"/home/a/\\\\`cmd\\\\`/v\""},
             {"/home/a/x;y&z|w/v", "\"/home/a/x;y&z|w/v\""},
             {"/home/a/tab\there/v", "\"/home/a/tab\\there/v\""},
             {"/home/a/line\nbreak/v", "\"/home/a/line\\nbreak/v\""},
             {"/home/a/m\xc3\xbcnchen/v", "/home/a/m\xc3\xbcnchen/v"},
             {"", "\"\""},
         }) {
        EXPECT_EQ(shell::desktop_exec_argument(argument), written) << argument;
    }
    // The Exec line passes --minimized, the option that shell::start_window looks for, so a start
    // at login opens the window minimised. The whole text is compared, so the order of the keys
    // counts too.
    EXPECT_EQ(shell::autostart_entry("Velmora", "com.velmora.desktop", "/usr/bin/velmora"),
              "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/usr/bin/velmora --minimized\n"
              "Icon=com.velmora.desktop\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(Autostart, TheEntryLivesInTheUsersAutostartFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string file;  // empty: no folder
    };
    // A relative XDG_CONFIG_HOME is treated as unset and HOME takes over; with no HOME either, the
    // result is an error. The file name ends in .desktop.desktop because the identifier itself
    // ends in "desktop" and the extension follows it.
    for (const Case& c : std::vector<Case>{
             {{{"XDG_CONFIG_HOME", "/home/a/.cfg"}, {"HOME", "/home/a"}},
              "/home/a/.cfg/autostart/com.velmora.desktop.desktop"},
             {{{"HOME", "/home/a"}}, "/home/a/.config/autostart/com.velmora.desktop.desktop"},
             {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/a"}},
              "/home/a/.config/autostart/com.velmora.desktop.desktop"},
             {{{"XDG_CONFIG_HOME", "relative"}}, ""},
             {{}, ""},
         }) {
        // The lookup stands in for getenv, null for a missing name included, so the outcome does
        // not depend on the environment of the test run. The pointers it returns point into c.env,
        // which outlives the call.
        const auto file =
            shell::autostart_file("com.velmora.desktop", [&](const char* name) -> const char* {
                const auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            });
        EXPECT_EQ(file.ok() ? file->string() : "", c.file);
    }
}

TEST(Autostart, TheMinimizedOptionStartsTheWindowMinimised) {
    struct Case {
        std::vector<const char*> argv;
        shell::StartWindow start;
    };
    // The option counts at any place after the program name, here also behind a link, but only
    // when spelled exactly: "--minimized=no" is not read as a setting and leaves the window shown.
    for (const Case& c : std::vector<Case>{
             {{"velmora"}, shell::StartWindow::Shown},
             {{"velmora", "--minimized"}, shell::StartWindow::Minimized},
             {{"velmora", "velmora://auth/callback", "--minimized"}, shell::StartWindow::Minimized},
             {{"velmora", "--minimised"}, shell::StartWindow::Shown},
             {{"velmora", "--minimized=no"}, shell::StartWindow::Shown},
         }) {
        // Unlike main's argv, this array has no null pointer at its end, so start_window has to
        // stop at the count. The cast removes const from string literals, so it must not write to
        // them either.
        std::vector<char*> argv;
        for (const char* argument : c.argv) argv.push_back(const_cast<char*>(argument));
        EXPECT_EQ(shell::start_window(int(argv.size()), argv.data()), c.start) << argv.back();
    }
}

TEST(ForeignPage, OnlyHttpsPagesOffTheAppsOwnHostsAreNamed) {
    for (const auto& [page, host] : std::vector<std::pair<std::string, std::string>>{
             {"https://example.com/phish", "example.com"},
             {"https://EXAMPLE.com:8443/x", "example.com"},
             {"https://app.velmora.com.evil.com/", "app.velmora.com.evil.com"},
             {"https://supabase.co/", "supabase.co"},
             {"https://evilsupabase.co/", "evilsupabase.co"},
             {"https://www.google.com/", "www.google.com"},
             // The app's own: its host, the website, sign-in, payment and Supabase pages.
             {"https://app.velmora.com/inbox", ""},
             {"https://app.velmora.com:8443/", ""},
             {"https://velmora.com/quiz", ""},
             {"https://www.velmora.com/", ""},
             {"https://accounts.google.com/signin", ""},
             {"https://appleid.apple.com/auth", ""},
             {"https://checkout.stripe.com/pay", ""},
             {"https://sub.whop.com/", ""},
             {"https://proj.supabase.co/auth/v1/callback", ""},
             // Not a web page of a site.
             {"about:blank", ""},
             {"data:text/html,hi", ""},
             {"http://example.com/", ""},
             {"", ""},
         }) {
        // value_or turns "nothing to name" into an empty string, so the app's own pages and
        // addresses that are no https page share one expected value.
        EXPECT_EQ(shell::foreign_page_host(fw::Url::parse(page), APP_URL).value_or(""), host)
            << page;
    }
}

}  // namespace
