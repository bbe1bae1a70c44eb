#pragma once

// Private XDG folders and a private display server for a whole test program, so the backend runs
// the same way on any machine and leaves nothing behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_folder.h"

class TestSession : public testing::Environment {
  public:
    void TearDown() override {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        m_folder.reset();
    }

  protected:
    // Makes a fresh folder for each XDG variable under a new folder named after `label`.
    void make_folders(const std::string& label) {
        m_folder.emplace(label);
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const auto path = folder() / name;
            std::filesystem::create_directories(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            setenv(name, path.c_str(), 1);
        }
        setenv("NO_AT_BRIDGE", "1", 1);
    }

    const std::filesystem::path& folder() const { return m_folder->path(); }

    pid_t m_server = -1;  // the display server, ended with the session
    std::optional<test_support::TestFolder> m_folder;
};
