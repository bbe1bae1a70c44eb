// The engine's sandbox for web pages, on both display systems: the web process sees another file
// system than the shell's (a file in the user's home is not there), while the page paints, shows a
// desktop notification, downloads through the save dialog and prints to a file in the home.
#include <gtest/gtest.h>

#include <fstream>

#include "common.h"
#include "harness/process.h"
#include "session_bus.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using e2e::DisplaySystem;

std::string display_name(DisplaySystem system) {
    return system == DisplaySystem::Wayland ? "Wayland" : "X11";
}

std::string mount_namespace(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec).string();
}

// Every web process of `app` has a mount namespace of its own, in which `hidden` does not exist.
void expect_web_processes_sandboxed(const e2e::App& app, const fs::path& hidden) {
    std::vector<pid_t> web;
    ASSERT_TRUE(
        e2e::wait_until([&] { return !(web = e2e::web_processes_of(app.pid())).empty(); }, 30s));
    ASSERT_TRUE(fs::exists(hidden));
    for (const pid_t pid : web) {
        EXPECT_NE(mount_namespace(pid), "");
        EXPECT_NE(mount_namespace(pid), mount_namespace(app.pid())) << pid;
        std::error_code ec;
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/root" + hidden.string(), ec))
            << pid;
    }
    EXPECT_EQ(app.stderr_text().find("without a sandbox"), std::string::npos) << app.stderr_text();
}

class SandboxedPages : public ::testing::TestWithParam<DisplaySystem> {
  protected:
    void TearDown() override {
        if (HasFailure() && m_sandbox) m_sandbox->keep();
    }
    std::unique_ptr<e2e::Sandbox> m_sandbox;
};

TEST_P(SandboxedPages, WebProcessCannotReadTheHomeWhileEveryFeatureWorks) {
    e2e::SandboxOptions options;
    options.display_system = GetParam();
    auto created = e2e::Sandbox::create(options);
    ASSERT_TRUE(created.ok()) << created.error();
    m_sandbox = std::move(*created);
    const std::string page = e2e::read_file(std::string(DESKTOP_FIXTURES) + "/sandboxed.html");
    ASSERT_FALSE(page.empty());
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/",
        {.body = page, .status = 200, .content_type = "text/html", .headers = {}}));
    E2E_ASSERT_OK(m_sandbox->serve(
        "app.velmora.com", "/desktop/sandboxed-file",
        {.body = "made in the sandbox",
         .status = 200,
         .content_type = "application/octet-stream",
         .headers = {"Content-Disposition: attachment; filename=\"sandboxed.txt\""}}));
    E2E_ASSERT_OK(m_sandbox->mark_returning_user(IDENTIFIER));
    fs::create_directories(m_sandbox->home() / "Downloads");
    E2E_ASSERT_OK(e2e::write_file(m_sandbox->config_home() / "user-dirs.dirs",
                                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));
    fs::create_directories(m_sandbox->data_home() / IDENTIFIER);
    E2E_ASSERT_OK(e2e::write_file(m_sandbox->data_home() / IDENTIFIER / "permissions.json",
                                  R"({"https://app.velmora.com": {"notifications": "allow"}})"));
    const fs::path secret = m_sandbox->home() / "secret.txt";
    E2E_ASSERT_OK(e2e::write_file(secret, "the user's own"));
    auto bus = SessionBus::start(m_sandbox->root() / "session");
    E2E_ASSERT_OK(bus);

    auto started = m_sandbox->start(VELMORA_BINARY, {}, {bus->address_env()});
    E2E_ASSERT_OK(started);
    e2e::App& app = **started;
    E2E_ASSERT_OK(m_sandbox->wait_for_report("painted=yes&permission=granted", 90s));

    // Looked at from outside: the web process has a mount namespace of its own, without the home.
    ASSERT_NO_FATAL_FAILURE(expect_web_processes_sandboxed(app, secret));

    // The notification arrives, its markup as plain text.
    auto shown = bus->wait_for_notification("Sandboxed");
    E2E_ASSERT_OK(shown);
    EXPECT_EQ((*shown)["body"],
              "See &lt;a href=&quot;https://example.com/&quot;&gt;this&lt;/a&gt;&lt;img "
              "src=&quot;https://example.com/x.png&quot;&gt;");

    // The save dialog is answered with a key, which only X11 lets a test press.
    if (GetParam() == DisplaySystem::X11) {
        auto dialog = m_sandbox->wait_for_window_titled("Save File");
        E2E_ASSERT_OK(dialog);
        E2E_ASSERT_OK(dialog->activate());
        E2E_ASSERT_OK(dialog->key("Return"));
        EXPECT_TRUE(
            file_holds(m_sandbox->home() / "Downloads" / "sandboxed.txt", "made in the sandbox"));
    }
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(Displays, SandboxedPages,
                         testing::Values(DisplaySystem::X11, DisplaySystem::Wayland),
                         [](const auto& info) { return display_name(info.param); });

// The text that pdftotext finds in `pdf` once the file is whole, or empty.
std::string pdf_text(const fs::path& pdf) {
    std::string text;
    (void)e2e::wait_until(
        [&] {
            auto out = e2e::run_command({"pdftotext", "-q", pdf.string(), "-"}, {});
            if (out && out->status == 0) text = out->out;
            return !text.empty();
        },
        60s);
    return text;
}

// The engine's web process lays the page out for printing, the shell's process shows the system's
// print dialog and writes the file, here into the documents folder, which the web process cannot
// see. The dialog's keys can only be pressed on X11.
using SandboxedPrint = DesktopTest;

TEST_F(SandboxedPrint, CtrlPAndWindowPrintWriteThePageToAPdf) {
    serve_fixture("app.velmora.com", "/", "printed.html");
    const fs::path documents = m_sandbox->home() / "Documents";
    fs::create_directories(documents);
    E2E_ASSERT_OK(e2e::write_file(m_sandbox->config_home() / "user-dirs.dirs",
                                  "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
    e2e::App& app = start();
    wait_for_report("painted=printed");
    ASSERT_NO_FATAL_FAILURE(expect_web_processes_sandboxed(app, documents));
    auto window = app.wait_for_window_titled("Velmora");
    E2E_ASSERT_OK(window);

    // "p" makes the page call window.print().
    for (const char* key : {"ctrl+p", "p"}) {
        SCOPED_TRACE(key);
        E2E_ASSERT_OK(window->activate());
        E2E_ASSERT_OK(window->key(key));
        auto dialog = m_sandbox->wait_for_window_titled("Print");
        E2E_ASSERT_OK(dialog);
        E2E_ASSERT_OK(dialog->activate());
        // The printer list has the focus: Down picks its only printer, GTK's "Print to File", which
        // writes output.pdf into the documents folder; Return prints.
        E2E_ASSERT_OK(dialog->key("Down"));
        E2E_ASSERT_OK(dialog->key("Return"));
        E2E_EXPECT_OK(dialog->wait_until_gone());
        const fs::path pdf = documents / "output.pdf";
        const std::string text = pdf_text(pdf);
        EXPECT_NE(text.find("Printed from the sandbox"), std::string::npos) << text;
        EXPECT_NE(text.find("Quartz lanterns hum over the harbour."), std::string::npos) << text;
        fs::remove(pdf);
    }
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace desktop
