// Checks the sandbox itself: name resolution and TLS inside the namespace, the test server's routes
// and logs, the recorder as default handler, and the window helpers on the virtual display.
#include "harness/sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "harness/assertions.h"
#include "harness/sandbox_fixture.h"

namespace {

using e2e::Request;
using e2e::Sandbox;
using namespace std::chrono_literals;

// Takes the place of e2e::SandboxTest for the tests below, whose TEST_F lines name the class
// without a namespace. The base class still creates the sandbox before each test and keeps it
// after a failure.
class SandboxTest : public e2e::SandboxTest {
  protected:
    // Runs curl inside the namespace; the output is the body followed by a line with the status.
    std::string curl(const std::vector<std::string>& args) {
        // The -w text puts a newline and the status code after the body, so an answer without a
        // body reads "\n204". -sS hides the progress meter but leaves error messages on stderr.
        std::vector<std::string> argv = {"curl", "-sS", "-w", "\n%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto output = m_sandbox->exec(argv);
        // Failures are folded into the returned text instead of asserted here, so the caller's
        // comparison fails and prints the reason.
        if (!output.ok()) return "curl could not run: " + output.error();
        return output->out + (output->status == 0 ? "" : " [curl: " + output->err + "]");
    }
};

// The macro must expand to a string literal, because it is joined to "/" by literal concatenation.
std::string fixture(const std::string& relative) {
    return e2e::read_file(VARA_E2E_TEST_FIXTURES "/" + relative);
}

TEST_F(SandboxTest, ServesFixturesByHostOverTrustedTls) {
    struct Case {
        std::string url;
        std::string body;  // empty: only the status is checked
        std::string status;
    };
    // The first two cases expect one page on two https ports. The quiz case reaches a folder's
    // index.html without a trailing slash and with a query that plays no part in the lookup. The
    // last path climbs out of its host's folder to a fixture that exists, and must still give 404.
    const std::vector<Case> cases = {
        {"https://app.velmora.com/", fixture("app.velmora.com/index.html"), "200"},
        {"https://app.velmora.com:8443/", fixture("app.velmora.com/index.html"), "200"},
        {"https://velmora.com/quiz?utm_source=desktop", fixture("velmora.com/quiz/index.html"),
         "200"},
        {"https://example.com/index.html", fixture("example.com/index.html"), "200"},
        {"http://example.com/", fixture("example.com/index.html"), "200"},
        {"https://example.com/missing.html", "no fixture for example.com/missing.html\n", "404"},
        {"https://example.com/../app.velmora.com/index.html", "", "404"},
    };
    for (const auto& c : cases) {
        // Without --path-as-is curl would resolve "/../" itself before sending, and the server's
        // own check would not be exercised.
        const std::string output = curl({"--path-as-is", c.url});
        // Bodies contain newlines of their own; the last one is the one -w added, so what follows
        // it is the status and what precedes it is the exact body.
        const auto split = output.rfind('\n');
        EXPECT_EQ(output.substr(split + 1), c.status) << c.url << ": " << output;
        if (!c.body.empty()) {
            EXPECT_EQ(output.substr(0, split), c.body) << c.url;
        }
    }
}

TEST_F(SandboxTest, ResolvesOnlySandboxHosts) {
    auto sandbox_host = m_sandbox->exec({"getent", "hosts", "proj.supabase.co"});
    E2E_ASSERT_OK(sandbox_host);
    EXPECT_EQ(sandbox_host->out, "127.0.0.1       proj.supabase.co\n");
    auto outside_host = m_sandbox->exec({"getent", "hosts", "deb.debian.org"});
    E2E_ASSERT_OK(outside_host);
    // getent exits with 2 when the name is not found, which tells a failed lookup from a command
    // that broke in another way.
    EXPECT_EQ(outside_host->status, 2);
    EXPECT_EQ(outside_host->out, "");
}

TEST_F(SandboxTest, LogsEveryRequestWithMethodTargetAndBody) {
    // The report route answers 204 with no body, so only the separator and the status remain.
    EXPECT_EQ(
        curl({"-X", "POST", "--data", "seen=1", "https://app.velmora.com/__report?event=load&n=2"}),
        "\n204");
    // The 15 characters are exactly the length of "<!doctype html>"; the rest of the page does not
    // matter here.
    EXPECT_EQ(curl({"https://www.velmora.com/"}).substr(0, 15), "<!doctype html>");
    auto report = m_sandbox->wait_for_url("https://app.velmora.com/__report?event=load&n=2");
    E2E_ASSERT_OK(report);
    EXPECT_EQ(report->method, "POST");
    EXPECT_EQ(report->path(), "/__report");
    EXPECT_EQ(report->body, "seen=1");
    // The server lower-cases header names before logging them, so the lookup key has to be lower
    // case. curl adds this type by itself for --data.
    EXPECT_EQ(report->headers.at("content-type"), "application/x-www-form-urlencoded");
    // Each curl call ends before the next begins and the server logs a request before answering
    // it, so both entries are present and in this order without a further wait.
    const auto requests = m_sandbox->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].line(), "GET https://www.velmora.com/");
    EXPECT_EQ(
        e2e::read_file(m_sandbox->control_dir() / "requests.log"),
        "POST https://app.velmora.com/__report?event=load&n=2\nGET https://www.velmora.com/\n");
}

TEST_F(SandboxTest, RedirectsToTheGivenUrl) {
    struct Case {
        std::string url;
        std::string expected;  // status and Location
    };
    // The first target is percent-encoded because it carries a query of its own, and it must
    // arrive decoded in Location. The second replaces the default status 302 with 303.
    const std::vector<Case> cases = {
        {"https://accounts.google.com/__redirect?to=https%3A%2F%2Fapp.velmora.com%2F%3Fcode%3D1",
         "302 https://app.velmora.com/?code=1"},
        {"https://example.com/__redirect?status=303&to=https://velmora.com/",
         "303 https://velmora.com/"},
    };
    for (const auto& c : cases) {
        // curl runs without -L, so it does not follow the redirect; %{redirect_url} prints where
        // it would have gone.
        auto output = m_sandbox->exec(
            {"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{redirect_url}", c.url});
        E2E_ASSERT_OK(output);
        EXPECT_EQ(output->out, c.expected) << c.url;
    }
}

TEST_F(SandboxTest, ServesOverridesWrittenByTheTest) {
    E2E_ASSERT_OK(m_sandbox->serve("releases.testbed.test", "/testbed-desktop/latest.json",
                                   {R"({"version":"2.0.0"})", 200, "", {"X-Feed: test"}}));
    // "-D -" writes the response headers to stdout while the body is thrown away, so the search
    // sees headers only.
    EXPECT_NE(curl({"-D", "-", "-o", "/dev/null",
                    "https://releases.testbed.test/testbed-desktop/latest.json"})
                  .find("X-Feed: test"),
              std::string::npos);
    EXPECT_EQ(curl({"https://releases.testbed.test/testbed-desktop/latest.json"}),
              "{\"version\":\"2.0.0\"}\n200");

    // An override wins over a fixture and goes away with unserve().
    E2E_ASSERT_OK(m_sandbox->serve("example.com", "/", {"", 204, "", {}}));
    // The same URL is fetched with the override in place and after its removal. The second answer
    // is the fixture again because the server looks the file up anew for each request.
    EXPECT_EQ(curl({"https://example.com/"}), "\n204");
    m_sandbox->unserve("example.com", "/");
    EXPECT_EQ(curl({"https://example.com/"}), fixture("example.com/index.html") + "\n200");
}

TEST_F(SandboxTest, HoldsAResponseBackUntilReleased) {
    // The hold has to exist before the client starts, or the answer could go out first.
    E2E_ASSERT_OK(m_sandbox->hold("app.velmora.com", "/"));
    auto started = m_sandbox->start(
        "curl", {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "https://app.velmora.com/"});
    E2E_ASSERT_OK(started);
    e2e::App& client = **started;
    // The server logs a request before it waits on the hold. Once the URL is seen, a client that
    // is still running with empty output is waiting for the answer, not still starting.
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://app.velmora.com/"));
    EXPECT_TRUE(client.running());
    EXPECT_EQ(client.stdout_text(), "");
    m_sandbox->release("app.velmora.com", "/");
    auto status = client.wait_for_exit();
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(client.stdout_text(), "200");
}

TEST_F(SandboxTest, RecorderIsTheDefaultHandlerForWebAndMailLinks) {
    const std::vector<std::string> urls = {"https://example.com/page?x=1",
                                           "http://example.com/plain", "mailto:help@velmora.com"};
    // Each link is awaited before the next is opened, so the recorded order can be compared with
    // the list.
    for (const auto& url : urls) {
        auto opened = m_sandbox->exec({"gio", "open", url});
        E2E_ASSERT_OK(opened);
        EXPECT_EQ(opened->status, 0) << opened->err;
        E2E_EXPECT_OK(m_sandbox->wait_for_recorded(url));
    }
    EXPECT_EQ(m_sandbox->recorded(), urls);
    // The links point at a sandbox host, yet an empty request log shows that they went to the
    // recorder and nothing fetched them.
    EXPECT_TRUE(m_sandbox->requests().empty());
}

TEST_F(SandboxTest, WindowHelpersDriveAWindowThroughTheWindowManager) {
    // Watching starts before the program does, so the count begins at 0 and the new window's
    // mapping is not missed.
    E2E_ASSERT_OK(m_sandbox->watch_window_maps());
    EXPECT_EQ(m_sandbox->mapped_windows(), 0);
    auto started =
        m_sandbox->start("xmessage", {"-geometry", "500x300", "-title", "harness check", "hello"});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    // xmessage sets no _NET_WM_PID, so its window is found by title.
    auto window = m_sandbox->wait_for_window_titled("harness check");
    E2E_ASSERT_OK(window);
    EXPECT_GE(m_sandbox->mapped_windows(), 1);
    // Waits on the width alone and compares the height afterwards, so a wrong height is reported
    // with its value rather than as a timeout.
    auto geometry =
        window->wait_for_geometry([](const e2e::Geometry& g) { return g.width == 500; });
    E2E_ASSERT_OK(geometry);
    EXPECT_EQ(geometry->height, 300);

    // The window manager carries out the resize in its own time, so the new size is awaited
    // instead of read once.
    E2E_ASSERT_OK(window->resize(640, 480));
    E2E_EXPECT_OK(window->wait_for_geometry(
        [](const e2e::Geometry& g) { return g.width == 640 && g.height == 480; }));

    auto image = window->capture();
    E2E_ASSERT_OK(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    // A share below 1.0 means that at least one pixel differs from the top left one, so the
    // capture is not a single flat colour.
    EXPECT_LT(image->share_of(image->at(0, 0)), 1.0);

    E2E_ASSERT_OK(window->close());
    E2E_EXPECT_OK(window->wait_until_gone());
    E2E_EXPECT_OK(app.wait_for_exit());
}

TEST_F(SandboxTest, ClickReachesTheWindowAtTheGivenPoint) {
    // xmessage's only button ends it with the button's exit code; it sits at the window's bottom
    // left.
    auto started = m_sandbox->start("xmessage", {"-geometry", "300x200", "-title", "click check",
                                                 "-buttons", "done:7", "hello"});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    auto window = m_sandbox->wait_for_window_titled("click check");
    E2E_ASSERT_OK(window);
    // The click points below depend on this height, so it must have settled first.
    E2E_ASSERT_OK(
        window->wait_for_geometry([](const e2e::Geometry& g) { return g.height == 200; }));
    // This point is near the top, away from the button. The next one is 14 pixels above the bottom
    // edge of the 200-pixel window, on the button.
    E2E_ASSERT_OK(window->click(150, 20));
    E2E_ASSERT_OK(window->click(20, 186));
    auto status = app.wait_for_exit();
    E2E_ASSERT_OK(status);
    // The 7 comes from "done:7", so this status shows that the button itself was pressed.
    EXPECT_EQ(*status, 7);
}

// A wait for a window that never comes says what the program was doing meanwhile, whether the
// program's window was awaited or any window of that title.
TEST_F(SandboxTest, AWindowWaitThatRunsOutTellsWhatTheProgramWasDoing) {
    // exec replaces the shell with sleep under the same process id, so the process examined later
    // has only sleep's thread.
    auto started = m_sandbox->start("sh", {"-c", "echo 'reading the profile' >&2; exec sleep 600"});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    // The line must have been captured before the waits begin, because each error is expected to
    // quote it.
    E2E_ASSERT_OK(app.wait_for_stderr("reading the profile"));
    // The waits run one after another while the list is built, each running out after its own
    // second.
    const std::vector<std::pair<std::string, fw::Result<e2e::Window>>> waits = {
        {"the program's window", app.wait_for_window(1s)},
        {"the program's window by title", app.wait_for_window_titled("never", 1s)},
        {"any window by title", m_sandbox->wait_for_window_titled("never", 1s)},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(wait.ok());
        EXPECT_NE(wait.error().find("reading the profile"), std::string::npos) << wait.error();
        EXPECT_NE(wait.error().find("threads of process " + std::to_string(app.pid())),
                  std::string::npos)
            << wait.error();
        // sleep's only thread waits in the C library's sleep.
        EXPECT_NE(wait.error().find("sleep"), std::string::npos) << wait.error();
        EXPECT_NE(wait.error().find("#0 "), std::string::npos) << wait.error();
    }
}

}  // namespace

namespace {

// A listing that fails also gives false. The search is for a substring of the whole output.
bool namespace_listed(const std::string& name) {
    auto listed =
        e2e::check_command({"ip", "netns", "list"}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    return listed.ok() && listed->find(name) != std::string::npos;
}

TEST(SandboxLifetime, TeardownRemovesNamespaceFoldersAndProcesses) {
    // These outlive the block below, so the checks after it can still name what the destroyed
    // sandbox used.
    std::string netns;
    std::filesystem::path root;
    pid_t pid = -1;
    {
        e2e::SandboxOptions options;
        options.display = false;
        auto created = Sandbox::create(options);
        ASSERT_TRUE(created.ok()) << created.error();
        Sandbox& sandbox = **created;
        netns = sandbox.netns();
        root = sandbox.root();
        // Sleeps far longer than the test runs, so the process can only be gone afterwards if the
        // teardown ended it.
        auto started = sandbox.start("sleep", {"600"});
        E2E_ASSERT_OK(started);
        pid = (*started)->pid();
        EXPECT_TRUE(namespace_listed(netns));
        EXPECT_TRUE(std::filesystem::exists("/etc/netns/" + netns + "/hosts"));
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_FALSE(namespace_listed(netns));
    EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + netns));
    EXPECT_FALSE(std::filesystem::exists(root));
    // A process that has ended but was not yet reaped would still answer signal 0, so teardown
    // must also have waited for it.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(SandboxLifetime, RemovesNamespacesLeftByADeadTestProcess) {
    // A process that has ended stands for a test process killed before its destructors ran.
    auto ended = e2e::Process::spawn({{"true"}, {"PATH=/usr/bin:/bin"}, {}, {}, {}});
    E2E_ASSERT_OK(ended);
    // The process must have ended before its id is used, since a live owner would not make the
    // namespace stale.
    ASSERT_TRUE(ended->wait_for_exit(10s).has_value());
    // The name carries the owner's process id: for process 4242 it is "vara-e2e-4242-0".
    const std::string stale = "vara-e2e-" + std::to_string(ended->pid()) + "-0";
    E2E_ASSERT_OK(
        e2e::check_command({"ip", "netns", "add", stale}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    E2E_ASSERT_OK(e2e::write_file("/etc/netns/" + stale + "/hosts", "127.0.0.1 localhost\n"));

    e2e::SandboxOptions options;
    options.display = false;
    // Creating any new sandbox is what must clear the stale namespace and its folder; nothing else
    // in the test removes them.
    auto created = Sandbox::create(options);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_FALSE(namespace_listed(stale));
    EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + stale));
}

}  // namespace
