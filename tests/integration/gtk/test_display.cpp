// Starts a private Xvfb display and private XDG folders for the whole test program, so the backend
// runs the same way on any machine and leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class TestDisplay : public testing::Environment {
public:
    void SetUp() override {
        char folder[] = "/tmp/vara-gtk-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const auto path = m_folder / name;
            std::filesystem::create_directories(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            setenv(name, path.c_str(), 1);
        }
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);

        // Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            // The display goes away with the test program, even when it crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    void TearDown() override {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

private:
    pid_t m_server = -1;
    std::filesystem::path m_folder;
};

[[maybe_unused]] testing::Environment* const display = testing::AddGlobalTestEnvironment(new TestDisplay);

}  // namespace
