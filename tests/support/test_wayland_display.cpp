// Starts a private weston compositor (headless, drawing with pixman) and private XDG folders for
// the whole test program, so the backend's tests run on Wayland as they do on an X display.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_session.h"

namespace {

class TestWaylandDisplay : public TestSession {
  public:
    void SetUp() override {
        make_folders("wayland-display");
        setenv("GDK_BACKEND", "wayland", 1);
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", "wayland-vara-test", 1);

        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            // The compositor goes away with the test program, even when it crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman",
                   "--width=1280", "--height=1024", "--socket=wayland-vara-test", "--no-config",
                   "--idle-time=0", static_cast<char*>(nullptr));
            _exit(127);
        }
        // weston listens once it is set up; it makes no other sign that it is ready.
        const auto socket = folder() / "XDG_RUNTIME_DIR" / "wayland-vara-test";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline &&
               waitpid(m_server, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(std::filesystem::exists(socket)) << "weston did not start";
    }
};

[[maybe_unused]] testing::Environment* const display =
    testing::AddGlobalTestEnvironment(new TestWaylandDisplay);

}  // namespace
