// The application information and URL-opening services, called as the bridge calls them.

#include <gtest/gtest.h>

#include "services/app_info.h"
#include "services/open_url_service.h"
#include "services/opener.h"
#include "support/page_calls.h"

namespace {

using fw::Json;
using test_support::allow;

// The name, version and identifier expected in the next test come from these three fields, so
// change both together.
fw::Context velmora() {
    fw::Context context;
    context.config.product_name = "Velmora";
    context.config.version = "1.0.1";
    context.config.identifier = "com.velmora.desktop";
    return context;
}

TEST(AppInfoService, AnswersWhatTheApplicationIs) {
    test_support::PageCalls calls(velmora());
    // The bundle type is the constructor's argument and not part of the configuration: "deb" comes
    // back unchanged as the bundle_type answer.
    services::AppInfoService service("deb");
    const std::pair<const char*, Json> answers[] = {
        {"name", "Velmora"},
        {"version", "1.0.1"},
        {"identifier", "com.velmora.desktop"},
        {"bundle_type", "deb"},
        {"framework_version", VARA_PROJECT_VERSION},
        {"supports_multiple_windows", true},
    };
    // Answers are compared as JSON values, so the type counts too: supports_multiple_windows has
    // to be the boolean true, not a string.
    for (const auto& [op, expected] : answers) {
        auto answer = calls.call(service, op, Json::object());
        ASSERT_TRUE(answer.ok()) << op << ": " << answer.error();
        EXPECT_EQ(*answer, expected) << op;
    }
    // An operation the service does not have is refused with the full command name, plugin and
    // operation joined by a bar.
    EXPECT_EQ(calls.call(service, "hide", Json::object()).error(),
              "Command plugin:app|hide not found");
}

// Handlers 7 and 8 are registered for one event and taken away one at a time. The event has a
// listener until the last of them is gone, so a single flag for each event would not be enough.
TEST(AppInfoService, KeepsListenersPerWindowAndEvent) {
    test_support::PageCalls calls(velmora());
    services::AppInfoService service("deb");
    ASSERT_TRUE(
        calls.call(service, "register_listener", {{"event", "back-button"}, {"handler", 7}}).ok());
    ASSERT_TRUE(
        calls.call(service, "register_listener", {{"event", "back-button"}, {"handler", 8}}).ok());
    // The registering call names no window in its arguments, yet the listener is found under
    // "main" and not under "signin-0": the window is taken from the caller. Event names match
    // whole, so "back" does not find "back-button".
    EXPECT_TRUE(service.has_listener("main", "back-button"));
    EXPECT_FALSE(service.has_listener("signin-0", "back-button"));
    EXPECT_FALSE(service.has_listener("main", "back"));

    ASSERT_TRUE(
        calls.call(service, "remove_listener", {{"event", "back-button"}, {"handler", 7}}).ok());
    // Handler 8 is still registered, so removing 7 must leave the event with a listener.
    EXPECT_TRUE(service.has_listener("main", "back-button"));
    // Removing what is not there is no error.
    ASSERT_TRUE(
        calls.call(service, "remove_listener", {{"event", "back-button"}, {"handler", 7}}).ok());
    ASSERT_TRUE(
        calls.call(service, "remove_listener", {{"event", "back-button"}, {"handler", 8}}).ok());
    EXPECT_FALSE(service.has_listener("main", "back-button"));

    // The event is checked before the handler, which is why an empty array, lacking both, is
    // refused for its event. Handler numbers are not converted: "1" and 1.5 are both refused. The
    // upper limit is 2^53 - 1, the largest whole number JavaScript holds exactly along with all
    // smaller ones.
    const std::pair<Json, const char*> refusals[] = {
        {{{"handler", 1}}, "invalid argument \"event\": expected a string"},
        {{{"event", ""}, {"handler", 1}},
         "invalid argument \"event\": expected a non-empty string"},
        {{{"event", "x"}, {"handler", "1"}},
         "invalid argument \"handler\": expected a whole number from 0 to 9007199254740991"},
        {{{"event", "x"}, {"handler", 1.5}},
         "invalid argument \"handler\": expected a whole number from 0 to 9007199254740991"},
        {Json::array(), "invalid argument \"event\": expected a string"},
    };
    for (const auto& [args, text] : refusals)
        EXPECT_EQ(calls.call(service, "register_listener", args).error(), text) << args.dump();
}

// Stands in for the desktop: records what it was asked to open.
class RecordingOpener final : public services::Opener {
  public:
    explicit RecordingOpener(std::vector<std::string>& opened) : m_opened(opened) {}
    // Answers success each time, so the refusals expected below have to come from the service and
    // not from the opener.
    fw::Result<void> launch(const std::string& url) override {
        m_opened.push_back(url);
        return fw::ok();
    }

  private:
    // Refers to the test's own list, which must outlive this object. The service takes the opener
    // as a shared pointer, so the test reads what was opened from the list.
    std::vector<std::string>& m_opened;
};

TEST(OpenUrlService, OpensOnlyWhatTheScopesAllowThroughTheOpener) {
    // Declared before the service, and so destroyed after the opener that writes to it.
    std::vector<std::string> opened;
    test_support::PageCalls calls(velmora());
    services::OpenUrlService service(std::make_shared<RecordingOpener>(opened));
    const std::vector<fw::Scope> open_scope = {allow({"https://*", "mailto:*"})};

    // The first URL holds a bare "|", which has to be rewritten before it is handed over. The
    // second is already in its normal form and must arrive byte for byte, hence allowed[1] in the
    // comparison below.
    const char* allowed[] = {"https://velmora.com/help?q=a|b",
                             "mailto:help@velmora.com?subject=Hi%20there"};
    for (const char* url : allowed) {
        auto answer = calls.call(service, "open_url", {{"url", url}}, open_scope);
        ASSERT_TRUE(answer.ok()) << url << ": " << answer.error();
        EXPECT_EQ(*answer, Json(nullptr));
    }
    // The desktop gets the URL rebuilt, with the bytes RFC 3986 refuses percent-encoded.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://velmora.com/help?q=a%7Cb", allowed[1]}));

    const std::tuple<Json, std::vector<fw::Scope>, std::string> refusals[] = {
        {{{"url", "http://velmora.com/"}},
         open_scope,
         "url not allowed on the configured scope: http://velmora.com/"},
        {{{"url", "tel:+4912345"}},
         open_scope,
         "url not allowed on the configured scope: tel:+4912345"},
        {{{"url", "file:///etc/passwd"}},
         open_scope,
         "url not allowed on the configured scope: file:///etc/passwd"},
        {{{"url", "https://velmora.com/"}},
         {},
         "url not allowed on the configured scope: https://velmora.com/"},
        {{{"url", "https://velmora.com\\@evil.example/"}},
         open_scope,
         "url not allowed on the configured scope: https://velmora.com\\@evil.example/"},
        {{{"url", "https://evil.example%5C@velmora.com/"}},
         open_scope,
         "cannot open \"https://evil.example%5C@velmora.com/\": it names a user before its host"},
        {{{"url", 5}}, open_scope, "invalid argument \"url\": expected a string"},
        {{{"url", "https://velmora.com/"}, {"with", "firefox"}},
         open_scope,
         "invalid argument \"with\": only the default application can open a URL"},
    };
    for (const auto& [args, scopes, text] : refusals)
        EXPECT_EQ(calls.call(service, "open_url", args, scopes).error(), text) << args.dump();
    // Still the two allowed URLs, so none of the refused calls got as far as the opener.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(calls.call(service, "open_path", {{"path", "/"}}, open_scope).error(),
              "Command plugin:opener|open_path not found");
}

TEST(OpenUrlService, SaysSoWhenNoOpenerIsRegistered) {
    test_support::PageCalls calls(velmora());
    // The URL used here passes its scope, so the refusal can come only from the null opener.
    services::OpenUrlService service(nullptr);
    EXPECT_EQ(
        calls.call(service, "open_url", {{"url", "https://velmora.com/"}}, {allow({"https://*"})})
            .error(),
        "cannot open \"https://velmora.com/\": no opener is registered");
}

}  // namespace
