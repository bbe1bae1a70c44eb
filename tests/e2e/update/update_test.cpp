#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "feed_files.h"
#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/sandbox.h"

namespace {

using update_e2e::base64;
using update_e2e::read_all;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PACKAGE = "tollan-testbed";
const std::string DEPENDENCY = "vara-e2e-dependency";
const std::string PROGRAM = "/usr/bin/testbed";
const std::string IDENTIFIER = "com.vara.testbed";
const std::string FEED_HOST = "releases.testbed.test";
const std::string FEED_PATH = "/testbed-desktop/latest.json";
const std::string PACKAGE_PATH = "/testbed-desktop/tollan-testbed_1.0.2_amd64.deb";
const std::vector<std::string> ROOT_PATH = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
// The background of an information bar in the default theme.
const e2e::Rgb INFO_BAR{241, 230, 217};

// The status and version of a package on this machine, or an empty text.
std::string installed_version(const std::string& package) {
    const auto output =
        e2e::run_command({"dpkg-query", "-W", "-f=${Status} ${Version}", package}, ROOT_PATH);
    if (!output.ok() || output->status != 0) return {};
    return output->out;
}

// Processes of our program (also a copy whose file the install has replaced) whose environment has
// the sandbox's HOME: the install helper, and the shell it starts again.
std::vector<pid_t> shells_of(const fs::path& home) {
    std::vector<pid_t> found;
    const std::string needle = "HOME=" + home.string() + std::string(1, '\0');
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
        if (error || !exe.starts_with(PROGRAM)) continue;
        if (read_all(entry.path() / "environ").find(needle) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Ends the shells that the install started outside the sandbox's process groups, before the
// sandbox goes.
class StopRestartedShells {
  public:
    explicit StopRestartedShells(fs::path home) : m_home(std::move(home)) {}
    ~StopRestartedShells() {
        for (const pid_t pid : shells_of(m_home)) ::kill(pid, SIGKILL);
    }

  private:
    fs::path m_home;
};

// Installs testbed 1.0.1 on this machine for the test and removes it, and the dependency the update
// may bring, at the end, so the machine is left as it was found.
class InstalledTestbed {
  public:
    InstalledTestbed() = default;
    ~InstalledTestbed() {
        if (!m_installed) return;
        // An install that a failed test left running holds dpkg's lock until it ends.
        (void)e2e::wait_until(
            [] {
                const auto purged =
                    e2e::run_command({"dpkg", "--purge", PACKAGE, DEPENDENCY}, ROOT_PATH, 120s);
                return purged.ok() && purged->status == 0;
            },
            180s);
    }
    fw::Result<void> install(const std::string& deb) {
        m_installed = true;
        FW_TRY(e2e::check_command({"dpkg", "-i", deb}, ROOT_PATH, 120s));
        return fw::ok();
    }

  private:
    bool m_installed = false;
};

// A flat package source that apt trusts without a signature, for this test only. apt reads sources
// as its own unprivileged user, who may not enter the folder the build lies in (a 0700 home), so
// the source is a copy in a root-owned folder that everyone may read. The copy, its entry in
// sources.list.d and the package lists apt made of it go when the test ends, however it ends.
class LocalPackageSource {
  public:
    explicit LocalPackageSource(fs::path repository)
        : m_repository(std::move(repository)),
          m_list("/etc/apt/sources.list.d/" + PREFIX + std::to_string(::getpid()) + ".list") {}
    ~LocalPackageSource() {
        std::error_code ignored;
        fs::remove(m_list, ignored);
        if (m_staged.empty()) return;
        // apt names its lists after the source's path, with "_" for "/".
        std::string prefix = m_staged.string();
        std::replace(prefix.begin(), prefix.end(), '/', '_');
        for (const auto& entry : fs::directory_iterator("/var/lib/apt/lists", ignored))
            if (entry.path().filename().string().starts_with(prefix + "_"))
                fs::remove(entry.path(), ignored);
        fs::remove_all(m_staged, ignored);
    }

    // Copies the source, writes its entry and reads this source alone into apt's lists, leaving
    // the others as they are. Entries and copies that killed test runs left behind go first: a
    // source whose folder is gone makes every later `apt-get update` on this machine fail.
    fw::Result<void> add() {
        remove_left_behind();
        std::string folder = (STAGING / (PREFIX + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(folder.data()) == nullptr)
            return fw::error("cannot make a folder in " + STAGING.string() + ": " +
                             std::strerror(errno));
        m_staged = folder;
        std::error_code error;
        fs::permissions(m_staged,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        for (const auto& entry : fs::directory_iterator(m_repository, error)) {
            const fs::path copy = m_staged / entry.path().filename();
            if (!error) fs::copy_file(entry.path(), copy, error);
            if (!error)
                fs::permissions(copy,
                                fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read,
                                error);
            if (error) break;
        }
        if (error)
            return fw::error("cannot copy " + m_repository.string() + " to " + folder + ": " +
                             error.message());
        std::ofstream(m_list) << "deb [trusted=yes] file:" << m_staged.string() << " ./\n";
        FW_TRY(e2e::check_command({"apt-get", "-q", "-o", "DPkg::Lock::Timeout=120", "update", "-o",
                                   "Dir::Etc::SourceList=" + m_list.string(), "-o",
                                   "Dir::Etc::SourceParts=-", "-o", "APT::Get::List-Cleanup=0"},
                                  ROOT_PATH, 180s));
        return fw::ok();
    }

  private:
    inline static const std::string PREFIX = "vara-e2e-update-";
    inline static const fs::path STAGING = "/var/tmp";

    // The entries and copies of test processes that are gone.
    static void remove_left_behind() {
        const std::regex left_behind(PREFIX + "([0-9]+)(\\.list|-.*)");
        for (const fs::path& folder : {fs::path("/etc/apt/sources.list.d"), STAGING}) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder, ignored)) {
                std::smatch pid;
                const std::string name = entry.path().filename().string();
                if (std::regex_match(name, pid, left_behind) &&
                    !fs::exists("/proc/" + pid[1].str()))
                    fs::remove_all(entry.path(), ignored);
            }
        }
    }

    fs::path m_repository;
    fs::path m_list;
    fs::path m_staged;
};

// The test machine with testbed 1.0.1 installed and a sandbox whose feed offers `release`, the
// signed 1.0.2 package of the given variant.
class SelfUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!installed_version(PACKAGE).empty() || fs::exists(PROGRAM) ||
            !installed_version(DEPENDENCY).empty())
            GTEST_SKIP() << PACKAGE << ", " << DEPENDENCY << " or " << PROGRAM
                         << " is already on this machine; the test would replace it";
        ASSERT_GE(sodium_init(), 0);
        E2E_ASSERT_OK(
            m_testbed.install(std::string(TESTBED_PACKAGES) + "/tollan-testbed_1.0.1.deb"));
        ASSERT_EQ(installed_version(PACKAGE), "install ok installed 1.0.1");
        auto created = e2e::Sandbox::create();
        ASSERT_TRUE(created.ok()) << created.error();
        m_sandbox = std::move(created).value();
        m_stop_restarted.emplace(m_sandbox->home());
        E2E_ASSERT_OK(m_sandbox->mark_returning_user(IDENTIFIER));
    }

    void TearDown() override {
        if (HasFailure() && m_sandbox) m_sandbox->keep();
    }

    fw::Result<void> offer(const std::string& variant) {
        const std::string deb =
            std::string(TESTBED_PACKAGES) + "/tollan-testbed_" + variant + ".deb";
        const std::string package = read_all(deb);
        const std::string signature = read_all(deb + ".minisig");
        if (package.empty() || signature.empty()) return fw::error("no signed package " + deb);
        const fw::Json manifest = {{"version", "1.0.2"},
                                   {"notes", "end-to-end test release"},
                                   {"platforms",
                                    {{"linux-x86_64-deb",
                                      {{"url", "https://" + FEED_HOST + PACKAGE_PATH},
                                       {"signature", base64(signature)}}}}}};
        FW_TRY(
            m_sandbox->serve(FEED_HOST, FEED_PATH, {manifest.dump(), 200, "application/json", {}}));
        FW_TRY(m_sandbox->serve(FEED_HOST, PACKAGE_PATH,
                                {package, 200, "application/vnd.debian.binary-package", {}}));
        return fw::ok();
    }

    // Starts the installed shell on the stand-in feed and waits for its window. The feed override
    // names the running version, so the feed's log shows which version asks.
    fw::Result<e2e::Started> start_on_feed() {
        return m_sandbox->start_with_window(PROGRAM, "Testbed", {},
                                            {"VARA_UPDATE_FEED=" + feed_url()});
    }

    // Starts 1.0.1, waits until it has the update, and quits it through its window.
    fw::Result<e2e::App*> run_until_quit_with_update() {
        auto [app, window] = FW_TRY(start_on_feed());
        FW_TRY(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
        FW_TRY(app.close_to_normal_exit(window, 60s));
        return &app;
    }

    // The rows of the update bar at the window's left edge, once it shows; a screenshot of the
    // window is left behind when it never does.
    fw::Result<std::pair<int, int>> wait_for_update_bar(const e2e::Window& window) const {
        std::pair<int, int> rows{-1, -1};
        const bool shown = e2e::wait_until(
            [&] {
                const fw::Result<e2e::Image> image = window.capture();
                if (!image.ok()) return false;
                rows = {-1, -1};
                for (int y = 0; y < image->height; ++y) {
                    if (image->at(2, y) != INFO_BAR) continue;
                    if (rows.first < 0) rows.first = y;
                    rows.second = y;
                }
                return rows.first >= 0 && rows.second - rows.first > 20;
            },
            30s);
        if (shown) return rows;
        (void)window.screenshot(m_sandbox->artifact("no-update-bar.png"));
        return fw::error("no update bar in the window");
    }

    // The middle of the bar's button `index`, counted from the bar's right end (0 the close
    // button, 1 "Restart now"), found as the runs of other colours along the bar's middle row.
    static fw::Result<int> bar_button_middle(const e2e::Window& window, std::pair<int, int> rows,
                                             int index) {
        const e2e::Image image = FW_TRY(window.capture());
        const int y = (rows.first + rows.second) / 2;
        int x = image.width - 1;
        for (int found = 0;; ++found) {
            while (x >= 0 && image.at(x, y) == INFO_BAR) --x;
            const int right = x;
            while (x >= 0 && image.at(x, y) != INFO_BAR) --x;
            if (x < 0) return fw::error("the update bar has no button " + std::to_string(index));
            if (found == index) return (x + 1 + right) / 2;
        }
    }

    static std::string feed_url() {
        return "https://" + FEED_HOST + FEED_PATH + "?current={{current_version}}";
    }

    std::size_t requests_for(const std::string& url) const {
        std::size_t count = 0;
        for (const e2e::Request& request : m_sandbox->requests())
            count += request.url() == url ? 1 : 0;
        return count;
    }

    InstalledTestbed m_testbed;
    std::unique_ptr<e2e::Sandbox> m_sandbox;
    std::optional<StopRestartedShells> m_stop_restarted;
};

TEST_F(SelfUpdate, InstallsWithTheNewDependencyOnQuitAndComesBackAsTheNewVersion) {
    LocalPackageSource source(DEPENDENCY_REPOSITORY);
    E2E_ASSERT_OK(source.add());
    E2E_ASSERT_OK(offer("1.0.2-dependency"));
    ASSERT_EQ(installed_version(DEPENDENCY), "");

    auto quit = run_until_quit_with_update();
    E2E_ASSERT_OK(quit);
    e2e::App& app = **quit;
    EXPECT_TRUE(m_sandbox->requested("https://" + FEED_HOST + FEED_PATH + "?current=1.0.1"));
    EXPECT_NE(app.stderr_text().find("vara-update: 1.0.2 installed\n"), std::string::npos)
        << app.stderr_text();

    // After apt has finished, the shell starts again from the same program, now version 1.0.2.
    E2E_ASSERT_OK(
        m_sandbox->wait_for_url("https://" + FEED_HOST + FEED_PATH + "?current=1.0.2", 300s));
    EXPECT_EQ(shells_of(m_sandbox->home()).size(), 1u);
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.2");
    EXPECT_EQ(installed_version(DEPENDENCY), "install ok installed 1.0");
    EXPECT_FALSE(fs::exists(m_sandbox->app_config_dir(IDENTIFIER) / ".update-failed"));
    E2E_EXPECT_OK(m_sandbox->wait_for_window_titled("Testbed"));
}

// "Restart now" in the bar that the ready update brings, clicked where it is drawn: the shell quits
// as when its window is closed, saving where the window was, and 1.0.2 is installed and comes back
// with the window there.
TEST_F(SelfUpdate, RestartNowInTheUpdateBarQuitsInstallsAndComesBackWhereTheWindowWas) {
    LocalPackageSource source(DEPENDENCY_REPOSITORY);
    E2E_ASSERT_OK(source.add());
    E2E_ASSERT_OK(offer("1.0.2-dependency"));

    auto started = start_on_feed();
    E2E_ASSERT_OK(started);
    e2e::App& app = started->app;
    e2e::Window* window = &started->window;
    E2E_ASSERT_OK(window->resize(1100, 700));
    E2E_ASSERT_OK(window->wait_for_geometry(
        [](const e2e::Geometry& g) { return g.width == 1100 && g.height == 700; }));
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    auto bar = wait_for_update_bar(*window);
    E2E_ASSERT_OK(bar);
    fs::create_directories(SCREENSHOTS);
    E2E_EXPECT_OK(window->screenshot(fs::path(SCREENSHOTS) / "update-bar.png"));

    auto restart = bar_button_middle(*window, *bar, 1);
    E2E_ASSERT_OK(restart);
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->click(*restart, (bar->first + bar->second) / 2));
    auto status = app.wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app.stderr_text().find("vara-update: 1.0.2 installed\n"), std::string::npos)
        << app.stderr_text();
    const fw::Json saved = fw::Json::parse(
        read_all(m_sandbox->app_config_dir(IDENTIFIER) / ".window-state.json"), nullptr, false);
    // Saved at this quit (the sandbox started without the file); the height is the page's, below
    // the menu bar.
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["main"]["width"], 1100);

    E2E_ASSERT_OK(
        m_sandbox->wait_for_url("https://" + FEED_HOST + FEED_PATH + "?current=1.0.2", 300s));
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.2");
    auto again = m_sandbox->wait_for_window_titled("Testbed");
    E2E_ASSERT_OK(again);
    E2E_EXPECT_OK(again->wait_for_geometry(
        [](const e2e::Geometry& g) { return g.width == 1100 && g.height == 700; }));
}

// The bar's close button, clicked where it is drawn, takes the bar away and nothing else: the shell
// runs on and still installs the update when its window is closed.
TEST_F(SelfUpdate, TheUpdateBarsCloseButtonTakesTheBarAwayAndTheUpdateStillWaitsForTheQuit) {
    LocalPackageSource source(DEPENDENCY_REPOSITORY);
    E2E_ASSERT_OK(source.add());
    E2E_ASSERT_OK(offer("1.0.2-dependency"));
    auto started = start_on_feed();
    E2E_ASSERT_OK(started);
    e2e::App& app = started->app;
    e2e::Window* window = &started->window;
    auto bar = wait_for_update_bar(*window);
    E2E_ASSERT_OK(bar);

    auto close = bar_button_middle(*window, *bar, 0);
    E2E_ASSERT_OK(close);
    E2E_ASSERT_OK(window->activate());
    E2E_ASSERT_OK(window->click(*close, (bar->first + bar->second) / 2));
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            const fw::Result<e2e::Image> image = window->capture();
            return image.ok() && image->share_of(INFO_BAR) < 0.001;
        },
        30s));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.stderr_text().find("installed"), std::string::npos) << app.stderr_text();

    E2E_ASSERT_OK(window->close());
    auto status = app.wait_for_exit(60s);
    E2E_ASSERT_OK(status);
    EXPECT_EQ(*status, 0);
    EXPECT_NE(app.stderr_text().find("vara-update: 1.0.2 installed\n"), std::string::npos)
        << app.stderr_text();
    E2E_EXPECT_OK(
        m_sandbox->wait_for_url("https://" + FEED_HOST + FEED_PATH + "?current=1.0.2", 300s));
}

// The whole path from maker to user: the release command cut 1.0.2 from the tree into a folder,
// the feed host serves exactly that folder, and the installed 1.0.1 takes it.
TEST_F(SelfUpdate, TakesTheReleaseTheMakerCutFromTheTree) {
    const fs::path folder = TESTBED_RELEASE;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        files.push_back(name);
        E2E_ASSERT_OK(
            m_sandbox->serve(FEED_HOST, "/testbed-desktop/" + name,
                             {read_all(entry.path()), 200, "application/octet-stream", {}}));
    }
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files, (std::vector<std::string>{"latest.json", "tollan-testbed_1.0.2_amd64.deb"}));

    auto quit = run_until_quit_with_update();
    E2E_ASSERT_OK(quit);
    EXPECT_EQ(requests_for("https://" + FEED_HOST + PACKAGE_PATH), 1u);
    EXPECT_NE((*quit)->stderr_text().find("vara-update: 1.0.2 installed\n"), std::string::npos)
        << (*quit)->stderr_text();

    E2E_ASSERT_OK(
        m_sandbox->wait_for_url("https://" + FEED_HOST + FEED_PATH + "?current=1.0.2", 300s));
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.2");
    EXPECT_FALSE(fs::exists(m_sandbox->app_config_dir(IDENTIFIER) / ".update-failed"));
    E2E_EXPECT_OK(m_sandbox->wait_for_window_titled("Testbed"));
}

TEST_F(SelfUpdate, AnUpdateWhoseDependencyNobodyProvidesLeavesTheOldVersionWorking) {
    E2E_ASSERT_OK(offer("1.0.2-unavailable"));
    const std::string asked_by_old = "https://" + FEED_HOST + FEED_PATH + "?current=1.0.1";
    const std::string package_url = "https://" + FEED_HOST + PACKAGE_PATH;
    const std::string app_url = "https://app.testbed.test/";

    auto quit = run_until_quit_with_update();
    E2E_ASSERT_OK(quit);
    e2e::App& app = **quit;
    EXPECT_EQ(requests_for(package_url), 1u);
    const std::size_t app_pages_before = requests_for(app_url);

    // apt refuses before unpacking anything; the helper reports it and starts 1.0.1 again, which
    // loads the app and finds 1.0.2 kept from its download, without fetching it again.
    E2E_ASSERT_OK(app.wait_for_stderr(
        "vara-update: install failed: the package manager did not install 1.0.2\n", 300s));
    EXPECT_TRUE(e2e::wait_until(
        [&] { return requests_for(asked_by_old) == 2 && requests_for(app_url) > app_pages_before; },
        120s))
        << app.stderr_text();
    E2E_EXPECT_OK(app.wait_for_stderr(
        "vara-update: 1.0.2 ready from an earlier download, installs on quit\n", 120s));
    EXPECT_EQ(requests_for(package_url), 1u);
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.1");
    EXPECT_EQ(read_all(m_sandbox->app_config_dir(IDENTIFIER) / ".update-failed"), "1.0.2\n");

    // Quitting the restarted shell does not try the same install again: it simply ends.
    auto window = m_sandbox->wait_for_window_titled("Testbed");
    E2E_ASSERT_OK(window);
    E2E_ASSERT_OK(window->close());
    E2E_ASSERT_OK(app.wait_for_stderr(
        "vara-update: 1.0.2 not installed: its install failed less than 24 hours ago\n", 60s));
    EXPECT_TRUE(e2e::wait_until([&] { return shells_of(m_sandbox->home()).empty(); }, 60s));
    EXPECT_EQ(installed_version(PACKAGE), "install ok installed 1.0.1");
    EXPECT_EQ(requests_for(asked_by_old), 2u);
}

TEST_F(SelfUpdate, TheWindowCarriesTheDesktopEntrysWindowClass) {
    const std::string entry = read_all("/usr/share/applications/" + IDENTIFIER + ".desktop");
    std::smatch wm_class;
    ASSERT_TRUE(std::regex_search(entry, wm_class, std::regex("\nStartupWMClass=([^\n]*)\n")))
        << entry;
    auto started = m_sandbox->start_with_window(PROGRAM, "Testbed");
    E2E_ASSERT_OK(started);
    const fw::Result<std::string> property = started->window.property("WM_CLASS");
    E2E_ASSERT_OK(property);
    EXPECT_EQ(*property,
              "WM_CLASS(STRING) = \"" + wm_class[1].str() + "\", \"" + wm_class[1].str() + "\"\n");
}

}  // namespace
