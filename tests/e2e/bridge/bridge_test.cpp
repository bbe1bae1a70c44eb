// The page bridge in the real shell: what the hosted page, a sign-in popup and a frame inside the
// local page may call, the update status, and the update event reaching a local listener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/json.h"
#include "framework/permissions.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

using namespace std::chrono_literals;
using fw::Json;

const std::string APP_HOST = "app.testbed.test";
const std::string FEED_HOST = "releases.testbed.test";
// The feed address given to the app and the package address inside the manifest are both built
// from these, so the served paths and the requested ones cannot drift apart.
const std::string FEED_PATH = "/bridge/latest.json";
const std::string PACKAGE_PATH = "/bridge/update-1.0.2.bin";

// A file that cannot be opened gives an empty string and no error, so offer_update() checks for
// emptiness.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Standard base64 with padding: three bytes at a time are packed into 24 bits and cut into four
// digits of six bits each. An empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        // The cast keeps a byte of 0x80 or more from being sign-extended over the bytes already in
        // the chunk. Places past the end of the input are filled with zero bits.
        for (std::size_t k = 0; k < 3; ++k)
            chunk = (chunk << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 digits and the rest is padding: the single byte "M" (77) gives the
        // digits 19 and 16, then two padding signs, so "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? DIGITS[(chunk >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: in "%7B" i + 2 is 2 and the size 3, so it becomes "{", while
        // in "%7" the percent sign is copied as it stands. A plus sign stays a plus.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of a page's report: the JSON body of a POST, or the query value of a beacon.
Json report_value(const e2e::Request& request, const std::string& kind) {
    // With exceptions turned off, a body that is not JSON comes back as a discarded value, and the
    // caller's comparison fails instead of the parse throwing.
    if (request.method == "POST") return Json::parse(request.body, nullptr, false);
    // The target must begin with this prefix, which wait_for_report() has checked for a request
    // that is not the POST form; a shorter target would make substr throw.
    const std::string prefix = "/__report?" + kind + "=";
    return Json::parse(percent_decode(std::string_view(request.target).substr(prefix.size())),
                       nullptr, false);
}

// Waits for the page's report of the given kind in either form and returns its parsed value, or
// the error of the wait. Only the target is compared and not the host, so a popup's report from
// another host is found as well.
fw::Result<Json> wait_for_report(e2e::Sandbox& sandbox, const std::string& kind,
                                 std::chrono::milliseconds timeout = 60s) {
    const std::string prefix = "/__report?" + kind + "=";
    const std::string post = "/__report?kind=" + kind;
    auto request = sandbox.wait_for_request(
        [&](const e2e::Request& r) { return r.target.starts_with(prefix) || r.target == post; },
        timeout);
    if (!request) return fw::error(request.error());
    return report_value(*request, kind);
}

// Built from the permission table itself, so an operation granted later is covered by the popup
// test without a change here.
std::vector<std::string> every_granted_operation() {
    std::vector<std::string> names;
    for (const fw::OperationGroup& group : fw::GRANTED_OPERATIONS)
        for (std::string_view operation : group.operations)
            names.push_back(fw::bridge_name(group.service, operation));
    return names;
}

// One operation of every group, with arguments a service would take.
const std::vector<std::pair<std::string, Json>> SAMPLES = {
    {"plugin:app|version", Json::object()},
    {"plugin:event|listen", {{"event", "vara-update"}, {"handler", 1}}},
    {"plugin:event|emit", {{"event", "vara-update"}}},
    {"plugin:image|size", {{"rid", 1}}},
    {"plugin:menu|new", Json::object()},
    {"plugin:path|resolve_directory", {{"directory", 1}}},
    {"plugin:resources|close", {{"rid", 1}}},
    {"plugin:tray|new", Json::object()},
    {"plugin:webview|get_all_webviews", Json::object()},
    {"plugin:window|inner_size", Json::object()},
    {"plugin:window|start_dragging", Json::object()},
    {"plugin:http|fetch", {{"clientConfig", {{"url", "https://app.testbed.test/"}}}}},
    {"plugin:opener|open_url", {{"url", "https://example.com/"}}},
};

// A page script that invokes each call in order and posts {name: {ok: value} or {error: text}}.
std::string attempt_script(const Json& calls, const std::string& kind) {
    // The calls are pasted in as a JavaScript array of [name, args] pairs. The catch sits inside
    // the loop, so a refused call is recorded and the next one still runs. The report is posted
    // after the last call: one that never settles leaves the test to run into the wait's timeout.
    return "<script>(async () => { const out = {};"
           "for (const [name, args] of " +
           calls.dump() +
           ") {"
           "  try { out[name] = { ok: await window.__VARA__.invoke(name, args) }; }"
           "  catch (e) { out[name] = { error: e }; } }"
           "fetch('/__report?kind=" +
           kind + "', { method: 'POST', body: JSON.stringify(out) }); })();</script>";
}

// The whole report expected when each of the names is refused, in the shape attempt_script()
// posts. The error is the exact text, so a call that fails for another reason does not pass for a
// refusal.
Json refusals(const std::vector<std::string>& names) {
    Json out = Json::object();
    for (const std::string& name : names)
        out[name] = {{"error", "Command " + name + " not allowed by ACL"}};
    return out;
}

std::vector<std::string> sample_names() {
    std::vector<std::string> names;
    for (const auto& [name, args] : SAMPLES) names.push_back(name);
    return names;
}

// Gives each test a sandbox of its own to serve pages and the update feed from. A test with an
// update calls offer_update() before the app starts, checks the state without the update, and then
// calls release_update().
class BridgeTest : public testing::Test {
  protected:
    void SetUp() override {
        auto created = e2e::Sandbox::create();
        ASSERT_TRUE(created.ok()) << created.error();
        sandbox = std::move(*created);
    }
    void TearDown() override {
        if (HasFailure()) sandbox->keep();
    }

    // Offers the signed 1.0.2 package `file` on the feed; its download waits until
    // release_update().
    void offer_update(const std::string& file) {
        const std::string package = read_all(file);
        const std::string signature = read_all(file + ".minisig");
        // A missing package or signature file shows up here as an empty string, before anything is
        // offered to the app.
        ASSERT_FALSE(package.empty());
        ASSERT_FALSE(signature.empty());
        // The signature field holds the whole .minisig file, line breaks included, encoded as
        // base64.
        const Json manifest = {{"version", "1.0.2"},
                               {"platforms",
                                {{"linux-x86_64-deb",
                                  {{"url", "https://" + FEED_HOST + PACKAGE_PATH},
                                   {"signature", base64(signature)}}}}}};
        E2E_ASSERT_OK(
            sandbox->serve(FEED_HOST, FEED_PATH, {manifest.dump(), 200, "application/json", {}}));
        E2E_ASSERT_OK(sandbox->serve(FEED_HOST, PACKAGE_PATH,
                                     {package, 200, "application/octet-stream", {}}));
        // Only the package is held; the feed answers at once. The hold must be in place before the
        // app starts, or the download could end before the test has looked at the state without an
        // update.
        E2E_ASSERT_OK(sandbox->hold(FEED_HOST, PACKAGE_PATH));
    }
    void release_update() { sandbox->release(FEED_HOST, PACKAGE_PATH); }
    std::string feed_variable() const {
        return "VARA_UPDATE_FEED=https://" + FEED_HOST + FEED_PATH;
    }

    std::unique_ptr<e2e::Sandbox> sandbox;
};

TEST_F(BridgeTest, TheHostedPageGetsItsStatusAndNoFrameworkOperation) {
    offer_update(TESTBED_UPDATE);
    // The first call carries an argument that must make no difference. The other two differ from
    // the real name by case and by a trailing space, and must be unknown commands: names are
    // matched exactly.
    const Json status_calls = Json::array({Json::array({"vara_update_status", {{"ignored", true}}}),
                                           Json::array({"VARA_UPDATE_STATUS", nullptr}),
                                           Json::array({"vara_update_status ", nullptr})});
    Json samples = Json::array();
    for (const auto& [name, args] : SAMPLES) samples.push_back(Json::array({name, args}));
    // The listener that the page hands over is a function, as the page API takes it.
    const std::string page =
        "<!doctype html><title>Testbed</title>" + attempt_script(samples, "refused") +
        attempt_script(status_calls, "status") +
        "<script>window.__VARA__.invoke('plugin:event|listen', {event: 'vara-update', handler: () "
        "=> {}})"
        ".catch(e => fetch('/__report?kind=listen', {method: 'POST', body: JSON.stringify(e)}));"
        "window.__ready_status = async () => { for (;;) { const s = await "
        "window.__VARA__.invoke('vara_update_status');"
        "  if (s.state === 'ready') return s; await new Promise(r => setTimeout(r, 100)); } };"
        "window.__ready_status().then(s => fetch('/__report?kind=ready', {method: 'POST', body: "
        "JSON.stringify(s)}));"
        "</script>";
    E2E_ASSERT_OK(sandbox->serve(APP_HOST, "/", {page, 200, "text/html", {}}));
    E2E_ASSERT_OK(sandbox->mark_returning_user("com.vara.testbed"));
    auto started = sandbox->start(TESTBED_BINARY, {}, {feed_variable()});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;

    const auto refused = wait_for_report(*sandbox, "refused");
    E2E_ASSERT_OK(refused);
    EXPECT_EQ(*refused, refusals(sample_names()));
    const auto listen = wait_for_report(*sandbox, "listen");
    E2E_ASSERT_OK(listen);
    // The page posts the rejection value itself, so this also shows that invoke rejects with a
    // plain string; an Error object would arrive as an empty object.
    EXPECT_EQ(*listen, "Command plugin:event|listen not allowed by ACL");
    const auto status = wait_for_report(*sandbox, "status");
    E2E_ASSERT_OK(status);
    // The status keeps its key order on the way: "state" first.
    EXPECT_EQ(status->dump(),
              R"({"vara_update_status":{"ok":{"state":"none","version":null}},)"
              R"("VARA_UPDATE_STATUS":{"error":"Command VARA_UPDATE_STATUS not found"},)"
              R"("vara_update_status ":{"error":"Command vara_update_status  not found"}})");

    // The "none" status had to be read before this. The page has been asking for the status every
    // 100 ms since it loaded, and its "ready" report can only follow now.
    release_update();
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    const auto ready = wait_for_report(*sandbox, "ready");
    E2E_ASSERT_OK(ready);
    EXPECT_EQ(ready->dump(), R"({"state":"ready","version":"1.0.2"})");
    // Nothing was handed to the opener for the refused open_url.
    EXPECT_TRUE(sandbox->recorded().empty());
}

TEST_F(BridgeTest, ASignInPopupIsRefusedEveryFrameworkOperation) {
    // Empty arguments do for each operation, as the expected answer is the refusal and not a
    // service's complaint about its arguments.
    Json every = Json::array();
    for (const std::string& name : every_granted_operation())
        every.push_back(Json::array({name, Json::object()}));
    // The main page only opens the popup; the calls are made by the popup's own document on the
    // other host.
    const std::string opener =
        "<!doctype html><title>Testbed</title><script>"
        "window.open('https://accounts.google.com/bridge/popup.html', 'signin', "
        "'width=500,height=600');</script>";
    const std::string popup =
        "<!doctype html><title>Sign in</title>" + attempt_script(every, "popup");
    E2E_ASSERT_OK(sandbox->serve(APP_HOST, "/", {opener, 200, "text/html", {}}));
    E2E_ASSERT_OK(
        sandbox->serve("accounts.google.com", "/bridge/popup.html", {popup, 200, "text/html", {}}));
    E2E_ASSERT_OK(sandbox->mark_returning_user("com.vara.testbed"));
    E2E_ASSERT_OK(sandbox->start(TESTBED_BINARY));

    const auto report = wait_for_report(*sandbox, "popup");
    E2E_ASSERT_OK(report);
    EXPECT_EQ(*report, refusals(every_granted_operation()));
}

TEST_F(BridgeTest, TheLocalPageHearsTheUpdateAndItsFramesAreRefused) {
    offer_update(LOCAL_UPDATE);
    // The mark goes to the identifier of the binary started next, which is not the one the other
    // tests use.
    E2E_ASSERT_OK(sandbox->mark_returning_user("com.vara.bridge-local"));
    auto started = sandbox->start(LOCAL_BINARY, {}, {feed_variable()});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;

    const auto frame = wait_for_report(*sandbox, "frame");
    E2E_ASSERT_OK(frame);
    // The frame has to attempt just the operations in SAMPLES: one more or one fewer breaks the
    // equality.
    EXPECT_EQ(*frame, refusals(sample_names()));
    const auto listening = wait_for_report(*sandbox, "listening");
    E2E_ASSERT_OK(listening);
    // The answer to listen is the listener's number, which the event must carry as its "id" below.
    ASSERT_TRUE(listening->is_number_unsigned()) << listening->dump();

    // Released only once the listener is known to be registered; otherwise the event could be sent
    // before anyone hears it.
    release_update();
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    const auto event = wait_for_report(*sandbox, "event");
    E2E_ASSERT_OK(event);
    EXPECT_EQ(*event, (Json{{"event", "vara-update"},
                            {"id", *listening},
                            {"payload", {{"state", "ready"}, {"version", "1.0.2"}}}}));
}

}  // namespace
