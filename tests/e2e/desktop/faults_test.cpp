// Faults of an ordinary machine, end to end: the profile's disk full, the Downloads folder full,
// the profile read-only, the engine's network process killed, the cookie database damaged.
#include <signal.h>

#include <functional>

#include "common.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* SAVE_DIALOG = "Save File";
const std::string WINDOW_STATE = R"({
  "main": {"width": 900, "height": 700, "x": 40, "y": 30, "prev_x": 40, "prev_y": 30,
           "maximized": false, "visible": true, "decorated": true, "fullscreen": false}
}
)";
const std::string ZOOM_LEVELS = "{\n  \"app.velmora.com\": 1.5\n}\n";

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

class Faults : public DesktopTest {
  protected:
    void TearDown() override {
        if (m_keeper > 0) ::kill(m_keeper, SIGKILL);
        DesktopTest::TearDown();
    }

    enum class Fault { Full, ReadOnly };

    // Starts Velmora in a mount namespace of its own, in which each folder has its fault: Full, a
    // 256 KiB tmpfs that holds a copy of what the folder held and is then filled to the last byte;
    // ReadOnly, the folder bound read-only onto itself. Nothing outside sees it. A process that
    // outlives Velmora keeps the namespace, so that at(path) shows the folders after Velmora ended.
    e2e::App& start_with_faults(const std::vector<std::pair<fs::path, Fault>>& folders) {
        EXPECT_TRUE(m_sandbox->mark_returning_user(IDENTIFIER).ok());
        std::string script = "set -e\n";
        int n = 0;
        for (const auto& [folder, fault] : folders) {
            fs::create_directories(folder);
            if (fault == Fault::ReadOnly) {
                script += "mount --bind " + quoted(folder) + " " + quoted(folder) +
                          "\nmount -o remount,bind,ro " + quoted(folder) + "\n";
                continue;
            }
            const fs::path seed = m_sandbox->root() / ("seed-" + std::to_string(n++));
            fs::create_directories(seed);
            script += "cp -a " + quoted(folder) + "/. " + quoted(seed) + "/\n" +
                      "mount -t tmpfs -o size=256k tmpfs " + quoted(folder) + "\n" + "cp -a " +
                      quoted(seed) + "/. " + quoted(folder) + "/\n" + "cat /dev/zero > " +
                      quoted(folder / ".filler") + " 2>/dev/null || true\n";
        }
        const fs::path keeper = m_sandbox->root() / "keeper.pid";
        script += "sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > " + quoted(keeper) +
                  "\nexec \"$@\"\n";
        auto started = m_sandbox->start(
            "/usr/bin/unshare",
            {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", VELMORA_BINARY});
        EXPECT_TRUE(started.ok()) << started.error();
        e2e::App& app = **started;
        EXPECT_TRUE(e2e::wait_until([&] { return !e2e::read_file(keeper).empty(); }, 30s));
        m_keeper = pid_t(std::stol("0" + e2e::read_file(keeper)));
        auto window = app.wait_for_window_titled("Velmora");
        EXPECT_TRUE(window.ok()) << window.error();
        return app;
    }
    // `path` as Velmora's mount namespace shows it.
    fs::path at(const fs::path& path) const {
        return fs::path("/proc/" + std::to_string(m_keeper) + "/root") / path.relative_path();
    }

    pid_t m_keeper = -1;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// How many requests for exactly `url` the server has seen.
int count_requests(const e2e::Sandbox& sandbox, const std::string& url) {
    int n = 0;
    for (const e2e::Request& request : sandbox.requests()) n += request.url() == url;
    return n;
}

// The names in a folder but the filler.
std::vector<std::string> kept_names(const fs::path& folder) {
    std::vector<std::string> names = names_in(folder);
    std::erase(names, ".filler");
    return names;
}

// On a full disk every save fails: the files from before stay as they were, with no partial file
// beside them, and each kind of save says so in one line however often it fails. A download into
// the full Downloads folder fails and leaves nothing behind.
TEST_F(Faults, AFullDiskKeepsThePreviousFilesAndSaysSoOncePerKind) {
    const fs::path config = m_sandbox->app_config_dir(IDENTIFIER);
    const fs::path data = m_sandbox->data_home() / IDENTIFIER;
    const fs::path downloads = m_sandbox->home() / "Downloads";
    E2E_ASSERT_OK(e2e::write_file(config / ".window-state.json", WINDOW_STATE));
    E2E_ASSERT_OK(e2e::write_file(data / "zoom-levels.json", ZOOM_LEVELS));
    E2E_ASSERT_OK(e2e::write_file(m_sandbox->config_home() / "user-dirs.dirs",
                                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));
    serve_fixture("app.velmora.com", "/", "downloads.html");
    e2e::App& app =
        start_with_faults({{config, Fault::Full}, {data, Fault::Full}, {downloads, Fault::Full}});
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);

    // Two zoom steps: two failed saves.
    for (const char* key : {"ctrl+plus", "ctrl+plus"}) {
        E2E_ASSERT_OK(window->activate());
        E2E_ASSERT_OK(window->key(key));
    }
    E2E_ASSERT_OK(app.wait_for_stderr("vara: cannot save the zoom levels: "));

    const std::string name = "big.bin";
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/desktop/file-1",
        {.body = std::string(1024 * 1024, 'b'),
         .status = 200,
         .content_type = "application/octet-stream",
         .headers = {"Content-Disposition: attachment; filename=\"" + name + "\""}}));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/desktop/go-1",
        {.body = "/desktop/file-1", .status = 200, .content_type = "text/plain", .headers = {}}));
    press_in(SAVE_DIALOG, "Return");
    wait_until_no_window(SAVE_DIALOG);
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://app.velmora.com/desktop/file-1"));
    // The bar's outcome is on screen once the partial file has gone.
    EXPECT_TRUE(e2e::wait_until([&] { return kept_names(at(downloads)).empty(); }, 30s))
        << ::testing::PrintToString(kept_names(at(downloads)));
    (void)window->screenshot(m_sandbox->artifact("download-failed.png"));

    // A close saves the window state twice: when the window is asked to close and when the last
    // window has gone.
    E2E_ASSERT_OK(window->resize(1000, 760));
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));

    const std::string said = app.stderr_text();
    EXPECT_EQ(count(said, "vara: cannot save the window state: "), 1u) << said;
    EXPECT_EQ(count(said, "vara: cannot save the zoom levels: "), 1u) << said;
    EXPECT_EQ(count(said, "No space left on device"), 2u) << said;
    EXPECT_EQ(e2e::read_file(at(config / ".window-state.json")), WINDOW_STATE);
    EXPECT_EQ(e2e::read_file(at(data / "zoom-levels.json")), ZOOM_LEVELS);
    EXPECT_EQ(kept_names(at(config)),
              (std::vector<std::string>{".first-run-done", ".window-state.json"}));
    for (const std::string& file : kept_names(at(data)))
        EXPECT_FALSE(file.ends_with(".tmp")) << file;
    EXPECT_EQ(kept_names(at(downloads)), std::vector<std::string>{});
}

// Answers to the page's questions on a full disk: they hold for the run, the file from before
// stays, and the two failed saves say so in one line.
TEST_F(Faults, AFullDiskKeepsThePreviousPermissionAnswers) {
    const fs::path data = m_sandbox->data_home() / IDENTIFIER;
    const std::string before =
        "{\n  \"https://whop.com\": {\n    \"notifications\": \"block\"\n  }\n}\n";
    E2E_ASSERT_OK(e2e::write_file(data / "permissions.json", before));
    serve_fixture("app.velmora.com", "/", "permissions.html");
    e2e::App& app = start_with_faults({{data, Fault::Full}});
    wait_for_report("at_load=default");
    click_page();
    answer_until_reported("alt+a", "notifications");
    answer_until_reported("alt+b", "geolocation");
    EXPECT_EQ(reported("notifications"), std::vector<std::string>{"granted"});
    EXPECT_EQ(reported("geolocation"), std::vector<std::string>{"error1"});
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));

    const std::string said = app.stderr_text();
    EXPECT_EQ(count(said, "vara: cannot save the permission choices: "), 1u) << said;
    EXPECT_EQ(e2e::read_file(at(data / "permissions.json")), before);
    for (const std::string& file : kept_names(at(data)))
        EXPECT_FALSE(file.find("permissions.json.") == 0) << file;
}

// A read-only profile (a home remounted read-only, as after file-system errors): the shell starts,
// shows the app and works until it is closed, and says once that it keeps nothing; its saves fail
// without another word, and nothing in the profile changes.
TEST_F(Faults, AReadOnlyProfileStillRunsAndSaysOnceThatItKeepsNothing) {
    const fs::path data = m_sandbox->data_home() / IDENTIFIER;
    const fs::path config = m_sandbox->app_config_dir(IDENTIFIER);
    // A profile from an earlier run.
    E2E_ASSERT_OK(e2e::write_file(config / ".window-state.json", WINDOW_STATE));
    E2E_ASSERT_OK(e2e::write_file(data / "instance.lock", ""));
    e2e::App& app = start_with_faults({{m_sandbox->home(), Fault::ReadOnly}});
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(m_sandbox->wait_for_url("https://app.velmora.com/"));

    for (const char* key : {"ctrl+plus", "ctrl+plus", "ctrl+r"}) {
        E2E_ASSERT_OK(window->activate());
        E2E_ASSERT_OK(window->key(key));
    }
    EXPECT_TRUE(e2e::wait_until(
        [&] { return count_requests(*m_sandbox, "https://app.velmora.com/") >= 2; }, 30s))
        << "Reload loaded nothing";
    E2E_ASSERT_OK(window->resize(1000, 760));
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));

    const std::string said = app.stderr_text();
    EXPECT_EQ(count(said, "vara: cannot keep the state in " + data.string() +
                              ": Read-only file system; changes last for this run only\n"),
              1u)
        << said;
    EXPECT_EQ(count(said, "vara: "), 1u) << said;
    EXPECT_EQ(count_requests(*m_sandbox, "https://app.velmora.com/"), 2)
        << "the page was loaded again and again";
    EXPECT_EQ(e2e::read_file(config / ".window-state.json"), WINDOW_STATE);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"instance.lock"});
}

// The engine's network process killed while the app is shown: the engine starts a new one, so the
// page's next request and the next load of the page work, and the cookie the app set before is sent
// with both, so the user stays signed in. The page stays as it was meanwhile.
TEST_F(Faults, AKilledNetworkProcessLeavesTheUserSignedIn) {
    // The page asks for /faults/go until it answers, then reports.
    const std::string page = R"(<!doctype html><title>Velmora</title><script>
addEventListener("load", async () => {
  fetch("/__report?event=loaded");
  for (;;) {
    const answer = await fetch("/faults/go", { cache: "no-store" }).catch(() => null);
    if (answer && answer.ok) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  fetch("/__report?event=went");
});
</script>)";
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = page,
         .status = 200,
         .content_type = "text/html",
         .headers = {"Set-Cookie: session=signed-in; Path=/; Max-Age=86400; Secure; HttpOnly"}}));
    e2e::App& app = start();
    wait_for_report("event=loaded");
    std::vector<pid_t> network;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            return !(network = e2e::engine_processes_of(app.pid(), "WebKitNetworkProcess")).empty();
        },
        30s));
    for (const pid_t pid : network) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const std::size_t before = m_sandbox->requests().size();

    // The request the page makes next.
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/faults/go",
        {.body = "go", .status = 200, .content_type = "text/plain", .headers = {}}));
    auto went = m_sandbox->wait_for_report("event=went");
    E2E_ASSERT_OK(went);
    EXPECT_EQ(went->headers["cookie"], "session=signed-in");
    EXPECT_NE(e2e::engine_processes_of(app.pid(), "WebKitNetworkProcess"), network);

    // The next load of the page, from the menu's Reload.
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->key("ctrl+r"));
    std::vector<e2e::Request> loads;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            loads.clear();
            const std::vector<e2e::Request> all = m_sandbox->requests();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i].url() == "https://app.velmora.com/__report?event=loaded")
                    loads.push_back(all[i]);
            return !loads.empty();
        },
        30s))
        << "the page did not load again";
    EXPECT_EQ(loads.front().headers["cookie"], "session=signed-in");
    EXPECT_TRUE(app.running());
}

// A cookie database damaged between two runs (a power cut, a full disk, a broken copy): the shell
// starts and shows the app. A leftover journal or write-ahead log the engine's SQLite deals with by
// itself, and the user stays signed in; a file cut short or overwritten the engine would keep as it
// is and keep no cookie in it ever again, so the shell moves it aside and says so: the user signs
// in once more, and the start after that finds the user signed in.
TEST_F(Faults, ADamagedCookieDatabaseLeavesTheProfileUsable) {
    const fs::path cookies = m_sandbox->data_home() / IDENTIFIER / "webkit" / "cookies.sqlite";
    const std::string garbage(3000, '\x5a');
    const struct {
        const char* name;
        std::function<void()> damage;
        bool signed_in;  // whether the run after the damage is still signed in
    } cases[] = {
        {"truncated", [&] { fs::resize_file(cookies, fs::file_size(cookies) / 2); }, false},
        {"garbage", [&] { ASSERT_TRUE(e2e::write_file(cookies, garbage).ok()); }, false},
        {"a leftover journal",
         [&] { ASSERT_TRUE(e2e::write_file(fs::path(cookies) += "-journal", garbage).ok()); },
         true},
        {"a leftover write-ahead log",
         [&] { ASSERT_TRUE(e2e::write_file(fs::path(cookies) += "-wal", garbage).ok()); }, true},
    };
    struct Run {
        std::string cookie;  // the Cookie header the page was asked with
        std::string said;    // the shell's stderr
    };
    // One run of the app, whose page sets the cookie session=<value>.
    int runs = 0;
    const auto run = [&](const std::string& value) -> std::optional<Run> {
        const std::string page =
            "<!doctype html><title>Velmora</title>"
            "<script>addEventListener('load', () => fetch('/__report?run=" +
            std::to_string(++runs) + "'))</script>";
        EXPECT_TRUE(m_sandbox
                        ->serve("app.velmora.com", "/",
                                {.body = page,
                                 .status = 200,
                                 .content_type = "text/html",
                                 .headers = {"Set-Cookie: session=" + value +
                                             "; Path=/; Max-Age=86400; Secure; HttpOnly"}})
                        .ok());
        e2e::App& app = start();
        auto report = m_sandbox->wait_for_report("run=" + std::to_string(runs));
        EXPECT_TRUE(report.ok()) << report.error();
        Run seen;
        for (const e2e::Request& request : m_sandbox->requests())
            if (request.url() == "https://app.velmora.com/")
                seen.cookie = request.headers.count("cookie") ? request.headers.at("cookie") : "";
        auto window = app.wait_for_window_titled("Velmora");
        EXPECT_TRUE(window.ok()) << window.error();
        if (window) E2E_EXPECT_OK(app.close_to_normal_exit(*window));
        seen.said = app.stderr_text();
        if (!report.ok()) return std::nullopt;
        return seen;
    };
    const std::string moved = "vara: the cookie store " + cookies.string() +
                              " was damaged and is kept as " + cookies.string() +
                              ".damaged; a new one begins\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(cookies.parent_path(), ec);
        ASSERT_TRUE(run("before").has_value());
        ASSERT_TRUE(fs::exists(cookies));
        c.damage();
        const std::optional<Run> damaged = run("after");
        ASSERT_TRUE(damaged.has_value()) << "the app did not show";
        EXPECT_EQ(damaged->cookie, c.signed_in ? "session=before" : "");
        EXPECT_EQ(count(damaged->said, moved), c.signed_in ? 0u : 1u) << damaged->said;
        EXPECT_EQ(fs::exists(fs::path(cookies) += ".damaged"), !c.signed_in);
        const std::optional<Run> again = run("again");
        ASSERT_TRUE(again.has_value()) << "the app did not show";
        EXPECT_EQ(again->cookie, "session=after");
        EXPECT_EQ(count(again->said, "vara: the cookie store"), 0u) << again->said;
    }
}

}  // namespace
}  // namespace desktop
