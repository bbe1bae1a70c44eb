#include "services/opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private XDG profile: a recorder script is the default application for "x-scheme-handler/mailto"
// and for a scheme of the test's own; it appends every address it gets to a log.
class OpenerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_folder.emplace("opener");
        s_root = s_folder->path();
        fs::create_directories(s_root / "data/applications");
        fs::create_directories(s_root / "config");
        const fs::path recorder = s_root / "recorder";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log().string()
                                << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        std::ofstream(s_root / "data/applications/opener-test-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/vara-opener-test;x-scheme-handler/mailto;\n";
        std::ofstream(s_root / "config/mimeapps.list")
            << "[Default "
               "Applications]\nx-scheme-handler/vara-opener-test=opener-test-recorder.desktop\n"
               "x-scheme-handler/mailto=opener-test-recorder.desktop\n";
        // GLib reads these once, at its first look-up; no GIO call happens before this point.
        ::setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (s_root / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (s_root / "none").c_str(), 1);
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static fs::path log() { return s_root / "opened.log"; }

    // Waits (bounded) until the recorder has logged `lines` lines.
    static std::string wait_for_log(std::size_t lines) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            text = read_all(log());
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text;
    }

    static inline std::optional<test_support::TestFolder> s_folder;
    static inline fs::path s_root;
};

TEST_F(OpenerTest, HandsTheRebuiltAddressToTheSchemesDefaultApplication) {
    services::Opener service;
    // The bytes RFC 3986 refuses arrive percent-encoded, the rest as given.
    const std::string web = "vara-opener-test://example.com/a%20b?q=a%7Cb&s=%7B1%7D#frag";
    const std::string mail = "mailto:help@velmora.com?subject=Hi%20there";
    // One at a time: two recorders started together could log in either order.
    ASSERT_TRUE(service.open_url("vara-opener-test://example.com/a%20b?q=a|b&s={1}#frag").ok());
    EXPECT_EQ(wait_for_log(1), web + "\n");
    ASSERT_TRUE(service.open_url(mail).ok());
    EXPECT_EQ(wait_for_log(2), web + "\n" + mail + "\n");
}

TEST_F(OpenerTest, RefusesAddressesWithoutAHandlerOrAScheme) {
    services::Opener service;
    for (const char* text : {"", "relative/path", "/etc/passwd", "example.com/page"}) {
        auto opened = service.open_url(text);
        ASSERT_FALSE(opened.ok()) << text;
        EXPECT_EQ(opened.error(), "cannot open \"" + std::string(text) + "\": it has no scheme");
    }
    auto unknown = service.open_url("vara-no-handler:x");
    ASSERT_FALSE(unknown.ok());
    const std::string prefix = "cannot open \"vara-no-handler:x\": ";
    EXPECT_EQ(unknown.error().substr(0, prefix.size()), prefix);
    EXPECT_GT(unknown.error().size(), prefix.size());
}

}  // namespace
