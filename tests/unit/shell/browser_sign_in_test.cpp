/*
 * Checks the command with which the app's page has a sign-in page opened in the default browser.
 * The first test runs the check alone over a table, in which a row spoils the caller, the
 * arguments or the URL. The second goes through the command handler with a recording opener, to
 * show that an accepted URL reaches the browser and a refused one does not. The refusal texts are
 * constants because many rows share them and the page sees them word for word.
 */
#include "lib/browser_sign_in.h"

#include <gtest/gtest.h>

#include "lib/run.h"
#include "services/opener.h"
#include "support/fake_runtime.h"

namespace {

// Kept as an optional because the check takes one: without an app URL, as at the end of the first
// test, each caller counts as being off the app's host.
const std::optional<fw::Url> APP_URL = fw::Url::parse("https://app.velmora.com/");
const std::string REFUSED_CALLER =
    "vara_sign_in_with_browser: only the app's page in the main window may call it, not a frame or "
    "another window";
const std::string NOT_APP_HOST =
    "vara_sign_in_with_browser: the calling page is not on the app's host";
const std::string BAD_ARGS = "vara_sign_in_with_browser: expected {\"url\": string}";
const std::string BAD_URL =
    "vara_sign_in_with_browser: the URL is not an https page of a sign-in host or a Supabase "
    "project";
// The start of the four texts below. It has to be defined above them, since globals in one file
// are set up in order and the others copy it.
const std::string NOT_HANDED =
    "vara_sign_in_with_browser: the URL cannot be handed to the browser: ";
const std::string BACKSLASH = NOT_HANDED + "it holds a backslash";
const std::string CONTROL = NOT_HANDED + "it holds a space or a control character";
const std::string USER = NOT_HANDED + "it names a user before its host";
const std::string NOT_HOST_NAME = NOT_HANDED + "its host is not a host name";
// Port 443 written out is accepted and dropped from the rebuilt URL; only another port gives this
// text.
const std::string PORT =
    "vara_sign_in_with_browser: the URL names port 8443: sign-in pages are served on port 443";

// Fills the first two fields with the same label, so a row names its window once. Pages count as
// remote unless a row says otherwise.
fw::Caller caller(std::string window, bool top, std::string page_url, bool local = false) {
    return fw::Caller{window, window, top, local, std::move(page_url), 1};
}

// Builds the one shape of arguments the command accepts, an object with a string under "url".
fw::Json url_args(const std::string& url) { return fw::Json{{"url", url}}; }

// Rows with a bad caller carry a good URL, and rows with a bad URL carry a good caller, so each
// error has a single cause. A frame, another window or a local page gets the first refusal; a page
// in the right place but on another host, on http or without a URL gets the second.
TEST(BrowserSignIn, OnlyTheAppsTopPageInTheMainWindowMayAskAndOnlyForSignInPages) {
    // The caller that passes, shared by the rows about arguments and URLs. Its path and query show
    // that only the scheme and host of the page matter.
    const fw::Caller app_page = caller("main", true, "https://app.velmora.com/login?next=%2F");
    struct Case {
        fw::Caller caller;
        fw::Json args;
        std::string error;      // empty: accepted
        std::string rebuilt{};  // the URL handed to the browser, when it is not the one given
    };
    // Accepted URLs are rebuilt, not passed along: "|" becomes %7C, a host in capitals is put in
    // lower case, and quotes, braces, brackets and backticks are encoded. The app page itself may
    // be on another port, as the row with 8443 shows.
    for (const Case& c : std::vector<Case>{
             {app_page,
              url_args("https://accounts.google.com/o/oauth2/v2/auth?client_id=1&scope=a|b"), "",
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=1&scope=a%7Cb"},
             {app_page, url_args("https://appleid.apple.com/auth/authorize"), ""},
             {app_page, url_args("https://accounts.youtube.com/x"), ""},
             {app_page, url_args("https://proj.supabase.co/auth/v1/authorize?provider=google"), ""},
             {app_page, url_args("https://ACCOUNTS.GOOGLE.COM:443/"), "",
              "https://accounts.google.com/"},
             {app_page, url_args("https://proj.supabase.co/x?s={\"a\":[1]}`#f"), "",
              "https://proj.supabase.co/x?s=%7B%22a%22:%5B1%5D%7D%60#f"},
             {caller("main", true, "https://app.velmora.com:8443/"),
              url_args("https://accounts.google.com/"), ""},
             // The caller.
             {caller("main", false, "https://app.velmora.com/"),
              url_args("https://accounts.google.com/"), REFUSED_CALLER},
             {caller("signin-0", true, "https://app.velmora.com/"),
              url_args("https://accounts.google.com/"), REFUSED_CALLER},
             {caller("main", true, "vara://localhost/index.html", true),
              url_args("https://accounts.google.com/"), REFUSED_CALLER},
             {caller("main", true, "https://velmora.com/"),
              url_args("https://accounts.google.com/"), NOT_APP_HOST},
             {caller("main", true, "https://example.com/"),
              url_args("https://accounts.google.com/"), NOT_APP_HOST},
             {caller("main", true, "http://app.velmora.com/"),
              url_args("https://accounts.google.com/"), NOT_APP_HOST},
             {caller("main", true, "https://app.velmora.com.evil.com/"),
              url_args("https://accounts.google.com/"), NOT_APP_HOST},
             {caller("main", true, ""), url_args("https://accounts.google.com/"), NOT_APP_HOST},
             // The arguments.
             {app_page, fw::Json(), BAD_ARGS},
             {app_page, fw::Json::object(), BAD_ARGS},
             {app_page, fw::Json{{"url", 5}}, BAD_ARGS},
             {app_page, fw::Json::array({"https://accounts.google.com/"}), BAD_ARGS},
             // The URL.
             {app_page, url_args("http://accounts.google.com/"), BAD_URL},
             {app_page, url_args("https://example.com/"), BAD_URL},
             {app_page, url_args("https://app.velmora.com/"), BAD_URL},
             {app_page, url_args("https://www.google.com/"), BAD_URL},
             {app_page, url_args("https://supabase.co/"), BAD_URL},
             {app_page, url_args("https://.supabase.co/"), BAD_URL},
             {app_page, url_args("https://proj.supabase.co.evil.com/"), BAD_URL},
             {app_page, url_args("https://evilsupabase.co/"), BAD_URL},
             {app_page, url_args("https://accounts.google.com.evil.com/"), BAD_URL},
             {app_page, url_args("https://accounts.google.com@evil.com/"), BAD_URL},
             // What the browser would read as another host than the check does.
             {app_page, url_args("https://evil.example\\@accounts.google.com/"), BACKSLASH},
             {app_page, url_args("https://evil.example\\.supabase.co/x"), BACKSLASH},
             {app_page, url_args("https://evil.example%5C.supabase.co/x"), NOT_HOST_NAME},
             {app_page, url_args("https://evil.example@accounts.google.com/"), USER},
             {app_page, url_args("https://accounts.google.com/\tx"), CONTROL},
             {app_page, url_args("https://accounts.google.com/a b"), CONTROL},
             {app_page, url_args("https://accounts.google.com:8443/"), PORT},
             {app_page, url_args("https:accounts.google.com/"), BAD_URL},
             {app_page, url_args("javascript:alert(1)"), BAD_URL},
             {app_page, url_args("velmora://auth/callback"), BAD_URL},
             {app_page, url_args(""), BAD_URL},
         }) {
        const std::string what = c.caller.window + " " + c.caller.page_url + " " + c.args.dump();
        fw::Result<fw::Url> url = shell::browser_sign_in_url(c.caller, c.args, APP_URL);
        if (c.error.empty()) {
            ASSERT_TRUE(url.ok()) << what << ": " << url.error();
            // Where a row gives no rebuilt form, the URL has to come back exactly as it went in,
            // so text already in its normal form is not touched.
            EXPECT_EQ(url->text(), c.rebuilt.empty() ? c.args["url"].get<std::string>() : c.rebuilt)
                << what;
        } else {
            ASSERT_FALSE(url.ok()) << what;
            EXPECT_EQ(url.error(), c.error) << what;
        }
    }
    // Local mode has no app host to be on.
    EXPECT_EQ(
        shell::browser_sign_in_url(app_page, url_args("https://accounts.google.com/"), std::nullopt)
            .error(),
        NOT_APP_HOST);
}

// The desktop's default browser, as far as the command can tell.
class RecordingOpener final : public services::Opener {
  public:
    // Notes the URL before it looks at the failure flag, so an attempt that fails is recorded too.
    fw::Result<void> launch(const std::string& url) override {
        opened.push_back(url);
        // This reason must turn up again at the end of the command's own error in the last check.
        if (fail) return fw::error("no handler for https");
        return fw::ok();
    }
    std::vector<std::string> opened;
    // Switched on halfway through the test, so one opener serves both the working and the failing
    // browser.
    bool fail = false;
};

TEST(BrowserSignIn, TheCommandHandsTheUrlToTheOpenerAndAnswersNull) {
    test_support::FakeRuntime* runtime = nullptr;
    auto recording = std::make_shared<RecordingOpener>();
    // A typed reference for reading the list and setting the flag. The shared pointer is copied
    // into the handler below, not moved, so the object stays alive for the whole test.
    RecordingOpener& opener = *recording;
    const fw::CommandHandler commands = shell::command_handler(recording);
    fw::Context context;
    fw::WindowConfig main;
    main.label = "main";
    // The same host as the page URL of the caller below, so that this caller counts as the app's
    // page.
    main.url = fw::WindowUrl::external("https://app.velmora.com/");
    context.config.windows = {main};
    auto app = fw::Builder(test_support::fake_runtime(runtime)).build(std::move(context));
    ASSERT_TRUE(app.ok()) << app.error();
    const fw::Caller app_page = caller("main", true, "https://app.velmora.com/");
    // Already in normal form, with its redirect address encoded, so the opener must receive
    // exactly this text.
    const std::string google =
        "https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=velmora%3A%2F%2Fauth";

    auto answer = commands(app->handle(), app_page, "vara_sign_in_with_browser", url_args(google));
    // Two layers are tested: the optional says whether the handler knows the command, and the
    // result inside says whether the call succeeded.
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE((*answer)->is_null());
    EXPECT_EQ(opener.opened, std::vector<std::string>{google});

    // Refused calls reach no browser.
    answer = commands(app->handle(), caller("main", false, "https://app.velmora.com/"),
                      "vara_sign_in_with_browser", url_args(google));
    // An answer is present but failed, so the command was recognised and then refused, which
    // differs from an unknown command.
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), REFUSED_CALLER);
    answer = commands(app->handle(), app_page, "vara_sign_in_with_browser",
                      url_args("https://example.com/"));
    ASSERT_TRUE(answer && !answer->ok());
    // Still the one URL from the accepted call: neither the frame nor the wrong host got anything
    // opened.
    EXPECT_EQ(opener.opened.size(), 1u);

    // A browser that cannot be started is the page's to hear about.
    opener.fail = true;
    // The same caller and URL succeeded at the start of the test, so only the opener's failure can
    // explain the error.
    answer = commands(app->handle(), app_page, "vara_sign_in_with_browser", url_args(google));
    ASSERT_TRUE(answer && !answer->ok());
    // The opener's reason is added after the command's own sentence, so the page learns both what
    // failed and why.
    EXPECT_EQ(answer->error(),
              "vara_sign_in_with_browser: the default browser could not be started: no handler for "
              "https");
}

}  // namespace
