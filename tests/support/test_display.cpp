// Starts a private Xvfb display and private XDG folders for the whole test program, so the backend
// runs the same way on any machine and leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_session.h"

namespace {

class TestDisplay : public TestSession {
  public:
    void SetUp() override {
        make_folders("display");
        setenv("GDK_BACKEND", "x11", 1);

        // Xvfb picks a free display number itself and writes it to the pipe once it accepts
        // clients.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            // The display goes away with the test program, even when it crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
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
};

[[maybe_unused]] testing::Environment* const display =
    testing::AddGlobalTestEnvironment(new TestDisplay);

}  // namespace
