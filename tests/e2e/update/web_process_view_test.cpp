// What the engine's sandboxed web process can reach of the profile, in its own mount namespace (its
// mount table and its root), once the shell has downloaded and kept an update: none of the files
// the shell trusts (the kept update wherever the shell put it, the window state, the first-run
// mark, the record of a failed install, the permission answers, the zoom levels) is inside any
// folder bound into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "feed_files.h"
#include "framework/json.h"
#include "harness/assertions.h"
#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/sandbox_fixture.h"

namespace {

using namespace std::chrono_literals;
using WebProcessView = e2e::SandboxTest;

const char* const TESTBED_IDENTIFIER = "com.vara.testbed";
const std::string FEED_HOST = "releases.testbed.test";
const std::string FEED_PATH = "/testbed-desktop/latest.json";
const std::string PACKAGE_PATH = "/testbed-desktop/tollan-testbed_1.0.2_amd64.deb";

// The files named `name` anywhere under `folder`.
std::vector<std::filesystem::path> files_named(const std::filesystem::path& folder,
                                               const std::string& name) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) found.push_back(entry.path());
    return found;
}

// A mount point as mountinfo writes it, with its octal escapes (space, tab, newline, backslash)
// undone.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

struct Mount {
    std::string point;
    std::string type;
};

// The mounts of the process's mount namespace (/proc/<pid>/mountinfo: the fifth field is the mount
// point, the type follows the " - " separator).
std::vector<Mount> mounts_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/mountinfo");
    std::vector<Mount> mounts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const std::size_t separator = line.find(" - ");
        std::string type;
        if (separator != std::string::npos) std::istringstream(line.substr(separator + 3)) >> type;
        mounts.push_back({unescaped(point), type});
    }
    return mounts;
}

// Whether the process sees `path`: looked up through its own root, in its own mount namespace.
bool seen_by(pid_t pid, const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::path("/proc/" + std::to_string(pid) + "/root") / path.relative_path(),
        ignored);
}

TEST_F(WebProcessView, NoFileTheShellTrustsIsInsideTheWebProcesssMounts) {
    ASSERT_GE(sodium_init(), 0);
    const std::string package = update_e2e::read_all(TESTBED_1_0_2_DEB);
    const std::string signature = update_e2e::read_all(TESTBED_1_0_2_SIGNATURE);
    ASSERT_FALSE(package.empty());
    const fw::Json manifest = {{"version", "1.0.2"},
                               {"platforms",
                                {{"linux-x86_64-deb",
                                  {{"url", "https://" + FEED_HOST + PACKAGE_PATH},
                                   {"signature", update_e2e::base64(signature)}}}}}};
    E2E_ASSERT_OK(
        m_sandbox->serve(FEED_HOST, FEED_PATH, {manifest.dump(), 200, "application/json", {}}));
    E2E_ASSERT_OK(m_sandbox->serve(FEED_HOST, PACKAGE_PATH,
                                   {package, 200, "application/vnd.debian.binary-package", {}}));
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(TESTBED_IDENTIFIER));
    const std::filesystem::path config = m_sandbox->config_home() / TESTBED_IDENTIFIER;
    const std::filesystem::path data = m_sandbox->data_home() / TESTBED_IDENTIFIER;

    auto started =
        m_sandbox->start(TESTBED_BINARY, {}, {"VARA_UPDATE_FEED=https://" + FEED_HOST + FEED_PATH});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    E2E_ASSERT_OK(app.wait_for_stderr("vara-update: 1.0.2 downloaded, installs on quit\n", 120s));
    std::vector<std::filesystem::path> trusted = files_named(m_sandbox->home(), "package.deb");
    ASSERT_EQ(trusted.size(), 1u) << "the update is not kept";
    trusted.push_back(trusted.front().parent_path() / "package.json");
    for (const char* name : {".window-state.json", ".first-run-done", ".update-failed"})
        trusted.push_back(config / name);
    for (const char* name : {"permissions.json", "zoom-levels.json"})
        trusted.push_back(data / name);

    std::vector<pid_t> web;
    ASSERT_TRUE(
        e2e::wait_until([&] { return !(web = e2e::web_processes_of(app.pid())).empty(); }, 60s))
        << "no web process";
    const std::vector<Mount> mounts = mounts_of(web.front());
    ASSERT_FALSE(mounts.empty());
    std::string under_home;
    for (const Mount& mount : mounts)
        if (mount.point.starts_with(m_sandbox->home().string() + "/"))
            under_home += "  " + mount.point + "\n";

    // Each file is there for the shell (made now where the shell has not written it yet) ...
    for (const std::filesystem::path& path : trusted)
        if (!std::filesystem::exists(path)) E2E_ASSERT_OK(e2e::write_file(path, "{}"));
    // ... and the engine's binds of the profile are seen through the process's root, so the look
    // would find a trusted file in them.
    EXPECT_FALSE(under_home.empty())
        << "no folder of the home is bound: the engine's sandbox is not running";
    EXPECT_TRUE(seen_by(web.front(), m_sandbox->cache_home()));
    for (const std::filesystem::path& path : trusted) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(seen_by(web.front(), path)) << "bound into the web process:\n" << under_home;
    }

    // The end of the session leaves the update where it is and installs nothing.
    app.send_signal(SIGTERM);
    E2E_EXPECT_OK(app.wait_for_exit(60s));
}

}  // namespace
