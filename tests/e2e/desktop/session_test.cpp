// What the shell does with the desktop session: the count that the app's page sets, as the dock
// (a listener on the sandbox's session bus), the window's title and a dock that starts later see
// it; and starting with the session, minimised, through the autostart entry that the menu item
// writes.
#include <sys/stat.h>

#include <sstream>

#include "common.h"
#include "session_bus.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using SessionTest = DesktopTest;

const char* const APP_URI = "application://com.velmora.desktop.desktop";

// The launcher updates as (count, shown) pairs; every one is for the app's desktop file.
std::vector<std::pair<long, bool>> counts(const SessionBus& bus) {
    std::vector<std::pair<long, bool>> out;
    for (const nlohmann::json& update : bus.launcher_updates()) {
        EXPECT_EQ(update.value("app_uri", ""), APP_URI) << update.dump();
        out.emplace_back(update.value("count", -1L), update.value("count_visible", false));
    }
    return out;
}

fw::Result<void> wait_for_counts(const SessionBus& bus,
                                 const std::vector<std::pair<long, bool>>& expected) {
    if (e2e::wait_until([&] { return counts(bus) == expected; }, 60s)) return fw::ok();
    std::string got;
    for (const nlohmann::json& update : bus.launcher_updates()) got += update.dump() + "\n";
    return fw::error("the dock got:\n" + got);
}

// The whole screen, with the window manager's title bar.
void screenshot(const e2e::Sandbox& sandbox, const std::string& name) {
    fs::create_directories(SCREENSHOTS);
    E2E_EXPECT_OK(
        e2e::check_command(sandbox.display().command({"import", "-window", "root",
                                                      (fs::path(SCREENSHOTS) / name).string()}),
                           sandbox.display().env()));
}

TEST_F(SessionTest, TheAppsCountReachesTheDockAndTheTitleAndADockThatStartsLater) {
    auto bus = SessionBus::start(m_sandbox->root() / "session");
    E2E_ASSERT_OK(bus);
    E2E_ASSERT_OK(bus->listen_to_launcher());
    serve_fixture("app.velmora.com", "/", "badge.html");
    serve_fixture("example.com", "/desktop/badge-frame.html", "badge-frame.html");
    E2E_ASSERT_OK(m_sandbox->hold("app.velmora.com", "/desktop/badge-next"));
    e2e::App& app = start({bus->address_env()});

    wait_for_report("set=3");
    EXPECT_EQ(reported("api"), std::vector<std::string>{"function,function"});
    EXPECT_EQ(reported("negative"), std::vector<std::string>{"TypeError"});
    E2E_EXPECT_OK(wait_for_counts(*bus, {{3, true}}));
    auto titled = app.wait_for_window_titled("Velmora (3)");
    E2E_ASSERT_OK(titled);
    screenshot(*m_sandbox, "title-with-count.png");

    // A frame of another site has no badge, and its call is refused.
    wait_for_report("frame=refused");
    EXPECT_EQ(reported("frame_api"), std::vector<std::string>{"undefined"});

    // A dock that starts now has not seen the count: it is sent again.
    E2E_ASSERT_OK(bus->start_dock("com.canonical.Unity"));
    E2E_EXPECT_OK(wait_for_counts(*bus, {{3, true}, {3, true}}));

    m_sandbox->release("app.velmora.com", "/desktop/badge-next");
    wait_for_report("cleared=yes");
    E2E_EXPECT_OK(wait_for_counts(*bus, {{3, true}, {3, true}, {0, false}}));
    E2E_ASSERT_OK(app.wait_for_window_titled("Velmora"));

    // Everything came from one connection, from the shell's own object.
    const auto updates = bus->launcher_updates();
    ASSERT_EQ(updates.size(), 3u);
    for (const nlohmann::json& update : updates) {
        EXPECT_EQ(update["sender"], updates.front()["sender"]);
        EXPECT_EQ(update["path"], "/com/canonical/unity/launcherentry/com_velmora_desktop_desktop");
    }
    std::cerr << "the dock recorded:\n";
    for (const nlohmann::json& update : updates) std::cerr << "  " << update.dump() << "\n";
    E2E_ASSERT_OK(app.close_to_normal_exit("Velmora"));
}

TEST_F(SessionTest, APageThatSetsNoCountSendsTheDockNothing) {
    auto bus = SessionBus::start(m_sandbox->root() / "session");
    E2E_ASSERT_OK(bus);
    E2E_ASSERT_OK(bus->listen_to_launcher());
    serve_fixture("app.velmora.com", "/", "plain.html");
    e2e::App& app = start({bus->address_env()});
    wait_for_report("loaded=visible");
    // A dock that starts is not sent anything either.
    E2E_ASSERT_OK(bus->start_dock("org.kde.plasmashell"));
    E2E_ASSERT_OK(app.close_to_normal_exit("Velmora"));
    EXPECT_TRUE(bus->launcher_updates().empty()) << bus->launcher_updates().front().dump();
}

// Chooses "Start When You Log In": the fourth item of the product-name menu, the bar's first.
void choose_autostart(e2e::Window& window) {
    E2E_ASSERT_OK(window.activate());
    for (const char* key : {"F10", "Down", "Down", "Down", "Down", "Return"})
        E2E_ASSERT_OK(window.key(key));
}

// The window ids of the program `pid` titled `title`, shown or not.
std::vector<std::string> windows_of(const e2e::Sandbox& sandbox, pid_t pid,
                                    const std::string& title) {
    auto found = e2e::run_command(
        sandbox.display().command({"xdotool", "search", "--all", "--pid", std::to_string(pid),
                                   "--name", "^" + title + "$"}),
        sandbox.display().env());
    std::vector<std::string> ids;
    if (!found.ok()) return ids;
    std::istringstream lines(found->out);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
}

bool iconic(const e2e::Sandbox& sandbox, const std::string& id) {
    auto state = e2e::run_command(sandbox.display().command({"xprop", "-id", id, "WM_STATE"}),
                                  sandbox.display().env());
    return state.ok() && state->out.find("window state: Iconic") != std::string::npos;
}

TEST_F(SessionTest, TheMenuItemWritesAndRemovesTheAutostartEntryWhichStartsTheProgramMinimised) {
    const fs::path entry =
        m_sandbox->config_home() / "autostart" / (std::string(IDENTIFIER) + ".desktop");
    serve_fixture("app.velmora.com", "/", "plain.html");
    e2e::App& app = start();
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);
    wait_for_report("loaded=visible");

    const std::string expected =
        "[Desktop Entry]\nType=Application\nName=Velmora\nExec=" + std::string(VELMORA_BINARY) +
        " --minimized\nIcon=com.velmora.desktop\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    choose_autostart(*window);
    EXPECT_TRUE(file_holds(entry, expected));
    // Removed by hand, the item shows it: choosing it writes the entry again rather than removing
    // it.
    fs::remove(entry);
    choose_autostart(*window);
    EXPECT_TRUE(file_holds(entry, expected));
    E2E_ASSERT_OK(app.close_to_normal_exit(*window));

    // The session runs the entry's Exec line: the window starts minimised, and its page loads.
    std::string exec;
    std::istringstream lines(e2e::read_file(entry));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    const std::string program = exec.substr(0, exec.find(' '));
    ASSERT_EQ(exec, program + " --minimized");
    auto started = m_sandbox->start(program, {"--minimized"});
    E2E_ASSERT_OK(started);
    e2e::App& minimised = **started;
    EXPECT_TRUE(e2e::wait_until([&] { return reported("loaded").size() == 2; }, 60s));
    std::vector<std::string> ids;
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            ids = windows_of(*m_sandbox, minimised.pid(), "Velmora");
            return ids.size() == 1 && iconic(*m_sandbox, ids.front());
        },
        60s))
        << ids.size() << " windows";
    EXPECT_TRUE(minimised.windows().empty()) << "a window of the program is shown";

    // From there the item removes the entry again.
    ASSERT_EQ(ids.size(), 1u);
    E2E_ASSERT_OK(
        e2e::check_command(m_sandbox->display().command({"xdotool", "windowactivate", ids.front()}),
                           m_sandbox->display().env()));
    auto shown = minimised.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(shown);
    choose_autostart(*shown);
    EXPECT_TRUE(e2e::wait_until([&] { return !fs::exists(entry); }, 30s))
        << entry << " is still there";
    E2E_ASSERT_OK(minimised.close_to_normal_exit(*shown));
}

}  // namespace
}  // namespace desktop
