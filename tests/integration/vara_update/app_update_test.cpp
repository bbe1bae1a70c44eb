#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "support/fake_runtime.h"
#include "support/test_folder.h"
#include "support/update_packages.h"
#include "updater/install_helper.h"
#include "updater/service.h"
#include "vara_update/update.h"
#include "vara_update/update_notice.h"

namespace {

using namespace update_test;
using test_support::FakeRuntime;

const std::string PACKAGE = "vara-update-test";

// An application on the windowless runtime with the update service set up from `section`, and an
// empty pending-update slot.
struct UpdateApp {
    shell::Updates updates;
    fw::App app;

    fw::AppHandle handle() const { return app.handle(); }
};

UpdateApp make_app(const fw::Json& section, FakeRuntime*& runtime) {
    shell::Updates updates{std::make_shared<updater::UpdaterService>(),
                           std::make_shared<shell::Ready>()};
    fw::Builder builder(test_support::fake_runtime(runtime));
    builder.service(updates.service);
    fw::Context context;
    context.package_info.name = "Vara Test";
    context.config.plugins = fw::Json::object({{"updater", section}});
    context.package_info.version = fw::SemVer::parse("1.0.1").value();
    context.package_info.package_name = PACKAGE;
    // The update thread looks for a kept update in the cache folder named after the identifier.
    context.config.identifier = "com.vara.update-test";
    fw::Result<fw::App> app = builder.build(std::move(context));
    if (!app) throw std::runtime_error(app.error());
    return {std::move(updates), std::move(app).value()};
}

UpdateApp make_app(const fw::Json& section) {
    FakeRuntime* runtime = nullptr;
    return make_app(section, runtime);
}

// By default the endpoint is port 1 on loopback, where the first test relies on the check failing.
// The install tests take their package from the slot, so for them only the public key matters.
fw::Json section_with_key1(const std::string& endpoint = "https://127.0.0.1:1/latest.json") {
    return {{"endpoints", {endpoint}}, {"pubkey", updater_test::fixture_base64("key1.pub")}};
}

void put_pending(const UpdateApp& app, const std::string& version, Bytes installer,
                 const std::string& key = "key1") {
    shell::PendingUpdate pending;
    pending.update.version = version;
    pending.update.signature = sign(installer, key);
    pending.installer = std::move(installer);
    app.updates.ready->with_slot(
        [&](std::optional<shell::PendingUpdate>& slot) { slot = std::move(pending); });
}

// Finds a live thread by the name the kernel reports in its comm file, which ends with a newline,
// hence the one added in the comparison. Linux keeps at most 15 characters of a thread name;
// "vara-update" has 11 and fits whole.
bool has_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const Bytes comm = read_file(task.path() / "comm");
        if (std::string(comm.begin(), comm.end()) == name + "\n") return true;
    }
    return false;
}

// The update thread's wait that the test holds until the thread is asked to stop.
struct HeldSleep {
    std::mutex mutex;
    std::condition_variable changed;
    bool interrupted = false;

    void hold() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return interrupted; });
    }
    void interrupt() {
        {
            const std::lock_guard lock(mutex);
            interrupted = true;
        }
        changed.notify_all();
    }
};

TEST(StartUpdateChecks, ChecksAtOnceOnItsOwnThreadAndEndsWhenAsked) {
    const UpdateApp app = make_app(section_with_key1());
    auto first_sleep = std::make_shared<std::promise<std::chrono::seconds>>();
    auto held = std::make_shared<HeldSleep>();
    int thread_nice = 0;
    shell::UpdateSchedule schedule;
    schedule.now = [] { return shell::CheckClock::time_point(); };
    schedule.sleep = [first_sleep, held, &thread_nice](shell::CheckClock::duration wait) {
        thread_nice = ::getpriority(PRIO_PROCESS, ::gettid());
        first_sleep->set_value(std::chrono::duration_cast<std::chrono::seconds>(wait));
        held->hold();
    };
    schedule.interrupt = [held] { held->interrupt(); };

    const int caller_nice = ::getpriority(PRIO_PROCESS, ::gettid());
    testing::internal::CaptureStderr();
    std::unique_ptr<shell::UpdateChecks> checks =
        shell::start_update_checks(app.handle(), app.updates, schedule);
    ASSERT_TRUE(checks);
    const std::chrono::seconds slept = first_sleep->get_future().get();
    const std::string output = testing::internal::GetCapturedStderr();

    // The feed cannot be reached: the first retry comes after five minutes.
    EXPECT_EQ(slept.count(), 300);
    EXPECT_TRUE(output.starts_with("vara-update: check failed: ")) << output;
    EXPECT_TRUE(output.ends_with("\n"));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    EXPECT_TRUE(has_thread_named("vara-update"));
    // The checks run at the lowest priority, so that they do not compete with the start-up.
    EXPECT_EQ(thread_nice, 19);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, ::gettid()), caller_nice);

    // Asked to stop, the thread leaves its wait and ends; stopping again is harmless.
    checks->stop();
    EXPECT_FALSE(has_thread_named("vara-update"));
    checks->stop();

    // A second start works with the slot handed to it and leaves what it holds.
    const std::shared_ptr<shell::Ready>& ready = app.updates.ready;
    put_pending(app, "1.0.2", make_deb(PACKAGE, "1.0.2"));
    auto second_sleep = std::make_shared<std::promise<void>>();
    auto second_held = std::make_shared<HeldSleep>();
    schedule.sleep = [second_sleep, second_held](shell::CheckClock::duration) {
        second_sleep->set_value();
        second_held->hold();
    };
    schedule.interrupt = [second_held] { second_held->interrupt(); };
    testing::internal::CaptureStderr();
    checks = shell::start_update_checks(app.handle(), app.updates, schedule);
    ASSERT_TRUE(checks);
    second_sleep->get_future().wait();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ready->pending_version(), "1.0.2");
    checks->stop();
}

TEST(UpdateStatusCommand, AnswersFromTheSlot) {
    const UpdateApp app = make_app(section_with_key1());
    EXPECT_EQ(shell::vara_update_status(nullptr).dump(), R"({"state":"none","version":null})");
    EXPECT_EQ(shell::vara_update_status(app.updates.ready.get()).dump(),
              R"({"state":"none","version":null})");
    // A release that the system's updates install, and a downloaded one, which the shell installs.
    app.updates.ready->set_available("1.0.3");
    EXPECT_EQ(shell::vara_update_status(app.updates.ready.get()).dump(),
              R"({"state":"available","version":"1.0.3"})");
    put_pending(app, "1.0.2-rc.1+build.5", {'!'});
    EXPECT_EQ(shell::vara_update_status(app.updates.ready.get()).dump(),
              R"({"state":"ready","version":"1.0.2-rc.1+build.5"})");
}

// The announcement of the running application: the bar in the main window, shown from the main
// thread, whose button asks every window to close as the user's quit does, and which stays away for
// the rest of the run once the user has closed it.
TEST(UpdateNotice, TheMainWindowsBarRestartsThroughTheCloseRequestsAndStaysClosed) {
    FakeRuntime* runtime = nullptr;
    const UpdateApp app = make_app(section_with_key1(), runtime);
    for (const char* label : {"main", "signin-0"}) {
        fw::WindowDescription description;
        description.config.label = label;
        ASSERT_TRUE(runtime->create_window(std::move(description)).ok());
    }
    const shell::CheckEnvironment environment =
        shell::check_environment(app.handle(), *app.updates.service, app.updates.ready);
    const std::string ready_text = ::geteuid() == 0
                                       ? "Vara Test 1.0.2 is ready. It is installed when you quit."
                                       : "Vara Test 1.0.2 is ready. It is installed when you quit "
                                         "and asks for an administrator password.";

    std::thread([&] { environment.announce("1.0.2"); }).join();
    const std::vector<fw::Notice>& shown = runtime->windows.at("main").notices;
    EXPECT_TRUE(shown.empty());
    runtime->run_queued();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, ready_text);
    EXPECT_EQ(shown[0].action, "_Restart now");
    EXPECT_TRUE(runtime->windows.at("signin-0").notices.empty());

    shown[0].on_action();
    EXPECT_TRUE(runtime->windows.at("main").close_requested);
    EXPECT_TRUE(runtime->windows.at("signin-0").close_requested);
    EXPECT_TRUE(runtime->queued.empty());

    // A later update takes the bar's place; once the user has closed it, no bar comes back.
    environment.announce("1.0.3");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].id, shown[0].id);
    EXPECT_TRUE(shown[1].text.starts_with("Vara Test 1.0.3 is ready.")) << shown[1].text;
    shown[1].on_dismiss();
    environment.announce("1.0.4");
    EXPECT_EQ(shown.size(), 2u);
}

TEST(InstallPendingUpdate, FailuresAreReportedAndTheSlotIsEmptied) {
    const Bytes deb = make_deb(PACKAGE, "1.0.2");
    const struct {
        const char* name;
        Bytes installer;
        std::string key;
        std::string line;
    } cases[] = {
        {"not a Debian package",
         {'M', 'Z', 0x90, 0x00},
         "key1",
         "vara-update: install failed: invalid updater binary format\n"},
        {"signed by another key", deb, "key2",
         "vara-update: install failed: The signature was made with another key (key id "
         "41889BE271E567A7, expected "
         "A473F61FA4D08D6E).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateApp app = make_app(section_with_key1());
        put_pending(app, "1.0.2", c.installer, c.key);
        testing::internal::CaptureStderr();
        shell::install_pending_update(app.handle(), app.updates);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(app.updates.ready->pending_version(), std::nullopt);
    }
}

TEST(InstallPendingUpdate, NothingPendingMeansANormalExit) {
    const UpdateApp app = make_app(section_with_key1());
    testing::internal::CaptureStderr();
    shell::install_pending_update(app.handle(), shell::Updates{app.updates.service, nullptr});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    shell::install_pending_update(app.handle(), app.updates);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Waits, up to a generous bound, for a file that a detached process writes when it is done.
bool wait_for_file(const std::filesystem::path& path) {
    // 1200 rounds of 50 ms give a limit of about 60 seconds. The helper is no child of this
    // process, so it cannot be waited for directly.
    for (int i = 0; i < 1200; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The shell's process at quit: it installs the pending update into a private dpkg root and exits;
// the detached helper then runs dpkg and starts the "shell" again, which writes a marker.
class InstallAtExit : public ::testing::Test {
  protected:
    InstallAtExit() {
        make_dpkg_root(m_root.path() / "root");
        std::filesystem::create_directories(m_root.path() / "tmp");
        // Nothing is written to the temporary folder: the package goes to the helper on its input.
        ::setenv("TMPDIR", (m_root.path() / "tmp").c_str(), 1);
        m_options.apt = "";
        m_options.helper = helper_with("/usr/bin/dpkg");
        m_options.failure_record = m_root.path() / "update-failed";
        m_options.elevation = updater::Elevation::Never;
        m_options.restart = {"sh", "-c",          "echo \"$@\" > '" + marker().string() + "'",
                             "sh", "--restarted", "two words"};
    }

    ~InstallAtExit() override { ::unsetenv("TMPDIR"); }

    std::filesystem::path marker() const { return m_root.path() / "restarted"; }
    std::filesystem::path root() const { return m_root.path() / "root"; }
    std::filesystem::path work() const { return m_root.path() / "work"; }

    // The test's install helper, installing into the private root with `dpkg`.
    std::vector<std::string> helper_with(const std::string& dpkg) const {
        return {TEST_INSTALL_HELPER, root().string(), work().string(), dpkg};
    }

    // Nothing is left of the package: not in the temporary folder, not in the helper's.
    bool nothing_left() const {
        return std::filesystem::is_empty(m_root.path() / "tmp") &&
               (!std::filesystem::exists(work()) || std::filesystem::is_empty(work()));
    }

    // Runs the exit step in a child process that then ends as the shell would. Returns the child's
    // standard error and what was installed while the child still ran.
    std::pair<std::string, std::string> quit_with(
        const Bytes& installer, const std::string& version = "1.0.2",
        const std::function<void()>& in_child = [] {}) {
        const UpdateApp app = make_app(section_with_key1());
        put_pending(app, version, installer);
        const std::filesystem::path err = m_root.path() / "stderr";
        const std::filesystem::path before_exit = m_root.path() / "before-exit";
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            const std::string path = std::getenv("PATH");
            in_child();
            shell::install_pending_update(app.handle(), app.updates, m_options);
            // The test's own look at the dpkg root needs the test's environment.
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("TMPDIR", (m_root.path() / "tmp").c_str(), 1);
            write_file(before_exit, installed_version(root(), PACKAGE));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const Bytes output = read_file(err);
        const Bytes installed = read_file(before_exit);
        return {std::string(output.begin(), output.end()),
                std::string(installed.begin(), installed.end())};
    }

    test_support::TestFolder m_root;
    // Read by quit_with at each call, so a test can change an option between two quits.
    updater::DebInstallOptions m_options;
};

TEST_F(InstallAtExit, InstallsAfterTheShellEndedAndStartsItAgain) {
    const auto [output, installed_while_running] = quit_with(make_deb(PACKAGE, "1.0.2"));
    EXPECT_EQ(output, "vara-update: 1.0.2 installed\n");
    EXPECT_EQ(installed_while_running, "");

    ASSERT_TRUE(wait_for_file(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "install ok installed 1.0.2");
    const Bytes version_file = read_file(root() / "usr/share" / PACKAGE / "VERSION");
    EXPECT_EQ(std::string(version_file.begin(), version_file.end()), "1.0.2\n");
    const Bytes restarted = read_file(marker());
    EXPECT_EQ(std::string(restarted.begin(), restarted.end()), "--restarted two words\n");
    EXPECT_TRUE(nothing_left());
}

TEST_F(InstallAtExit, AnInstallThatCannotStartLeavesNothingBehind) {
    const Bytes deb = make_deb(PACKAGE, "1.0.2");
    updater::DebInstallOptions no_helper = m_options;
    no_helper.helper = {"/nonexistent/install-update"};
    // Only absolute paths run: a name is not looked up in PATH.
    updater::DebInstallOptions helper_by_name = m_options;
    helper_by_name.helper = {"install-update"};
    updater::DebInstallOptions pkexec_by_name = m_options;
    pkexec_by_name.elevation = updater::Elevation::WhenNotRoot;
    pkexec_by_name.pkexec = "pkexec";
    updater::DebInstallOptions no_restart = m_options;
    no_restart.restart = {"/nonexistent/velmora"};
    const struct {
        const char* name;
        const updater::DebInstallOptions& options;
        bool is_root;
        std::string line;
        Bytes package;
    } cases[] = {
        {"install helper missing",
         no_helper,
         true,
         "vara-update: install failed: /nonexistent/install-update is not an executable program\n",
         {}},
        {"install helper named without a path",
         helper_by_name,
         true,
         "vara-update: install failed: install-update is not an executable program\n",
         {}},
        {"pkexec named without a path",
         pkexec_by_name,
         false,
         "vara-update: install failed: pkexec is not an executable program\n",
         {}},
        {"program to restart missing",
         no_restart,
         true,
         "vara-update: install failed: /nonexistent/velmora is not an executable program\n",
         {}},
        // Without apt, dpkg would unpack 1.0.2 over the installed version before finding this out.
        {"dependency missing and no apt", m_options, true,
         "vara-update: install failed: the update needs packages that are not installed "
         "(vara-e2e-unavailable | "
         "vara-e2e-unavailable-too (>= 2)) and apt-get is not there to install them\n",
         make_deb(PACKAGE, "1.0.2",
                  "libc6, vara-e2e-unavailable | vara-e2e-unavailable-too (>= 2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // pkexec is asked for only when the shell is not root; the test process is.
        if (!c.is_root && ::geteuid() == 0) continue;
        const UpdateApp app = make_app(section_with_key1());
        put_pending(app, "1.0.2", c.package.empty() ? deb : c.package);
        testing::internal::CaptureStderr();
        shell::install_pending_update(app.handle(), app.updates, c.options);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(app.updates.ready->pending_version(), std::nullopt);
        EXPECT_TRUE(nothing_left());
    }
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "");
}

// A signature says who made a package, not which release it is: a correctly signed package that is
// not the release the feed named (another edition's, an older one, one for another machine) is not
// installed, and the line names the field that differs.
TEST_F(InstallAtExit, ASignedPackageThatIsNotTheNamedReleaseIsNotInstalled) {
    const struct {
        const char* name;
        Bytes package;
        std::string line;
    } cases[] = {
        {"another package", make_deb("tollan-other", "1.0.2"),
         "vara-update: install failed: the package is not the release the feed names: its Package "
         "is "
         "\"tollan-other\", expected \"" +
             PACKAGE + "\"\n"},
        {"an older release offered as newer", make_deb(PACKAGE, "1.0.0"),
         "vara-update: install failed: the package is not the release the feed names: its Version "
         "is "
         "\"1.0.0\", expected \"1.0.2\"\n"},
        {"another machine's", make_deb(PACKAGE, "1.0.2", "", "s390x"),
         "vara-update: install failed: the package is not the release the feed names: its "
         "Architecture is "
         "\"s390x\", expected \"amd64\" or \"all\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [output, installed_while_running] = quit_with(c.package);
        EXPECT_EQ(output, c.line);
        EXPECT_TRUE(nothing_left());
    }
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "");
    EXPECT_EQ(installed_version(root(), "tollan-other"), "");
}

// An exit because the session ends starts no install: the update stays pending for the process's
// last moments and nothing is written or run. The same update installs at a requested exit (here
// it fails at once, its dpkg being missing, which shows that the install was tried).
TEST_F(InstallAtExit, TheEndOfTheSessionLeavesTheUpdateForTheNextStart) {
    updater::DebInstallOptions no_dpkg = m_options;
    no_dpkg.helper = {"/nonexistent/install-update"};
    const struct {
        fw::ExitReason reason;
        std::string line;
        std::optional<std::string> pending_after;
    } cases[] = {
        {fw::ExitReason::SessionEnded,
         "vara-update: 1.0.2 waits for the next start: the session is ending\n", "1.0.2"},
        {fw::ExitReason::Requested,
         "vara-update: install failed: /nonexistent/install-update is not an executable program\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const UpdateApp app = make_app(section_with_key1());
        put_pending(app, "1.0.2", make_deb(PACKAGE, "1.0.2"));
        testing::internal::CaptureStderr();
        shell::finish_pending_update(app.handle(), app.updates, c.reason, no_dpkg);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(app.updates.ready->pending_version(), c.pending_after);
        EXPECT_TRUE(nothing_left());
    }

    // Without a pending update the end of the session writes nothing.
    const UpdateApp app = make_app(section_with_key1());
    testing::internal::CaptureStderr();
    shell::finish_pending_update(app.handle(), app.updates, fw::ExitReason::SessionEnded, no_dpkg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(InstallAtExit, AFailedInstallStillBringsTheShellBackAndIsNotRetriedAtOnce) {
    write_file(m_options.failure_record, "1.0.0\n");
    // "false" stands in for a package manager that refuses the package.
    m_options.helper = helper_with("/bin/false");
    const auto [output, installed_while_running] = quit_with(make_deb(PACKAGE, "1.0.2"));
    EXPECT_TRUE(output.starts_with("vara-update: 1.0.2 installed\n")) << output;

    ASSERT_TRUE(wait_for_file(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "");
    EXPECT_TRUE(nothing_left());
    const Bytes helper_output = read_file(m_root.path() / "stderr");
    EXPECT_NE(std::string(helper_output.begin(), helper_output.end())
                  .find("vara-update: install failed: the package manager did not install 1.0.2\n"),
              std::string::npos);
    const Bytes record = read_file(m_options.failure_record);
    EXPECT_EQ(std::string(record.begin(), record.end()), "1.0.2\n");

    // The restarted shell downloads 1.0.2 again; quitting it does not try the install once more.
    std::filesystem::remove(marker());
    const auto [second, installed_at_second_quit] = quit_with(make_deb(PACKAGE, "1.0.2"));
    EXPECT_EQ(second,
              "vara-update: 1.0.2 not installed: its install failed less than 24 hours ago\n");
    EXPECT_TRUE(nothing_left());

    // A newer version is not held back by the failure of another; its install clears the record.
    m_options.helper = helper_with("/usr/bin/dpkg");
    const auto [third, installed_at_third_quit] = quit_with(make_deb(PACKAGE, "1.0.3"), "1.0.3");
    EXPECT_EQ(third, "vara-update: 1.0.3 installed\n");
    ASSERT_TRUE(wait_for_file(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "install ok installed 1.0.3");
    EXPECT_FALSE(std::filesystem::exists(m_options.failure_record));
}

// The install helper trusts only what it copied into its own folder: bytes that are not the ones
// the shell checked (a file swapped after the check, as another program of the user could do while
// the password dialog is open) or not the release it was told are refused, and nothing is
// installed.
TEST_F(InstallAtExit, TheHelperInstallsOnlyTheBytesThatWereChecked) {
    const Bytes checked = make_deb(PACKAGE, "1.0.2");
    const Bytes swapped = make_deb(PACKAGE, "6.6.6");
    const std::string hash = updater::sha256_hex(checked);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Bytes input;
        int status;
        std::string line;
    } cases[] = {
        {"another file than the one checked",
         {"1.0.2", hash},
         swapped,
         1,
         "vara-update: install-update: the package handed over is not the one that was checked "
         "(its SHA-256 is " +
             updater::sha256_hex(swapped) + ", expected " + hash + ")\n"},
        {"the checked bytes cut short",
         {"1.0.2", hash},
         Bytes(checked.begin(), checked.begin() + 100),
         1,
         "vara-update: install-update: the package handed over is not the one that was checked "
         "(its SHA-256 is " +
             updater::sha256_hex(Bytes(checked.begin(), checked.begin() + 100)) + ", expected " +
             hash + ")\n"},
        {"the checked bytes for another version",
         {"1.0.3", hash},
         checked,
         1,
         "vara-update: install-update: the package is not the release the feed names: its Version "
         "is \"1.0.2\", "
         "expected \"1.0.3\"\n"},
        {"a version that reads as an option",
         {"--force-all", hash},
         checked,
         2,
         "vara-update: install-update: usage: install-update VERSION SHA256 < PACKAGE: the version "
         "is not a "
         "version\n"},
        {"a hash that is not one",
         {"1.0.2", "abc"},
         checked,
         2,
         "vara-update: install-update: usage: install-update VERSION SHA256 < PACKAGE: SHA256 is "
         "64 lower-case hex "
         "digits\n"},
        {"a path in place of the input",
         {"1.0.2", hash, "/tmp/update.deb"},
         checked,
         2,
         "vara-update: install-update: usage: install-update VERSION SHA256 < PACKAGE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path input = m_root.path() / "input.deb";
        write_file(input, std::string(c.input.begin(), c.input.end()));
        const std::filesystem::path err = m_root.path() / "helper-stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open(input.c_str(), O_RDONLY), STDIN_FILENO);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            std::vector<std::string> command = helper_with("/usr/bin/dpkg");
            command.insert(command.end(), c.arguments.begin(), c.arguments.end());
            std::vector<char*> argv;
            for (std::string& argument : command) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const Bytes output = read_file(err);
        EXPECT_EQ(std::string(output.begin(), output.end()), c.line);
        EXPECT_EQ(installed_version(root(), PACKAGE), "");
        EXPECT_TRUE(nothing_left());
    }
}

// The programs that the install runs as root are fixed: a PATH that puts look-alikes first and a
// TMPDIR that reads as an apt option change nothing. The real dpkg installs the package; none of
// the look-alikes runs.
TEST_F(InstallAtExit, PathAndTmpdirChangeNothing) {
    const std::filesystem::path fakes = m_root.path() / "fakes";
    const std::filesystem::path ran = m_root.path() / "a-look-alike-ran";
    std::filesystem::create_directories(fakes);
    for (const char* name :
         {"dpkg", "dpkg-deb", "dpkg-query", "apt-get", "pkexec", "install-update"}) {
        write_file(fakes / name,
                   "#!/bin/sh\necho " + std::string(name) + " >> '" + ran.string() + "'\nexit 0\n");
        std::filesystem::permissions(fakes / name, std::filesystem::perms::owner_all);
    }
    m_options.apt = (fakes / "apt-get").string();
    const std::string path = fakes.string() + ":/usr/bin:/bin";
    const auto [output, installed_while_running] =
        quit_with(make_deb(PACKAGE, "1.0.2"), "1.0.2", [&] {
            ::setenv("PATH", path.c_str(), 1);
            ::setenv("TMPDIR", "-oDPkg::Pre-Invoke::=touch pwned;#", 1);
        });
    EXPECT_EQ(output, "vara-update: 1.0.2 installed\n");
    ASSERT_TRUE(wait_for_file(marker()));
    EXPECT_EQ(installed_version(root(), PACKAGE), "install ok installed 1.0.2");
    EXPECT_FALSE(std::filesystem::exists(ran));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// The pending-update lock is held only to take the update out of the slot: while the install step
// waits (here on a failure record that is a pipe nobody writes yet), the status command answers.
TEST_F(InstallAtExit, TheStatusAnswersWhileTheInstallStepRuns) {
    const std::filesystem::path record = m_root.path() / "record-pipe";
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    m_options.failure_record = record;
    m_options.helper = {"/nonexistent/install-update"};
    const UpdateApp app = make_app(section_with_key1());
    put_pending(app, "1.0.2", make_deb(PACKAGE, "1.0.2"));

    testing::internal::CaptureStderr();
    std::thread install(
        [&] { shell::install_pending_update(app.handle(), app.updates, m_options); });
    // The install step has taken the update and reads the record: the pipe has its reader.
    int writer = -1;
    for (int i = 0; i < 6000 && writer < 0; ++i) {
        writer = ::open(record.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the install step never read its record";
    auto status = std::async(std::launch::async, [&] {
        return shell::vara_update_status(app.updates.ready.get()).dump();
    });
    const bool answered = status.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::close(writer);
    install.join();
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << "the status waited for the install";
    EXPECT_EQ(status.get(), R"({"state":"none","version":null})");
    EXPECT_EQ(
        output,
        "vara-update: install failed: /nonexistent/install-update is not an executable program\n");
}

}  // namespace
