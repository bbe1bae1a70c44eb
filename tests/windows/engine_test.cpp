// The Windows program, unmodified, run on the stand-in engine (and once on the SDK's own loader
// with no runtime installed): what it loads, cancels, hands to the opener, opens, closes, answers
// and keeps, as the stand-in records it.

#define UNICODE
// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <WebView2.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PATIENCE = 60s;
constexpr char APP_URL[] = "https://app.velmora.com/";
constexpr char FIRST_RUN_URL[] =
    "https://velmora.com/quiz?utm_source=desktop&utm_campaign=velm-desktop&utm_medium=windows";
constexpr wchar_t WINDOW_CLASS[] = L"VaraWebView2Window";

fs::path own_folder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    return fs::path(path).parent_path();
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* folder = nullptr;
    SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &folder);
    fs::path out(folder ? folder : L"");
    CoTaskMemFree(folder);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program in a folder of its own with the engine loader it is to use, its profile removed, and
// the stand-in's folder; the default browser and mail client record the URL they get.
class Program {
  public:
    explicit Program(const fs::path& loader) {
        const fs::path root =
            fs::temp_directory_path() / ("vara-engine-" + std::to_string(GetCurrentProcessId()));
        m_app = root / "app";
        m_dir = root / "engine";
        fs::create_directories(m_app);
        fs::create_directories(m_dir);
        fs::copy_file(own_folder() / "velmora.exe", m_app / "velmora.exe",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(loader, m_app / "WebView2Loader.dll", fs::copy_options::overwrite_existing);
        for (const fs::path& file :
             {m_dir / "engine.log", m_dir / "requests", m_dir / "opened", m_dir / "stderr"})
            fs::remove(file);
        const std::wstring recorder =
            L"\"" + (own_folder() / "recording_installer.exe").wstring() + L"\" \"%1\"";
        // Wine's shell looks the handler up in the machine's classes, not the user's.
        for (const wchar_t* scheme : {L"https", L"mailto"}) {
            const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
            RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, recorder.c_str(),
                            DWORD((recorder.size() + 1) * sizeof(wchar_t)));
        }
    }
    ~Program() {
        if (m_process) {
            if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 9);
            CloseHandle(m_process);
        }
    }

    static fs::path config_folder() {
        return known_folder(FOLDERID_RoamingAppData) / "com.velmora.desktop";
    }
    const fs::path& engine_folder() const { return m_dir; }

    void start(const std::wstring& arguments = {}) { m_process = launch(arguments); }

    // Starts the program once more, as a later launch with `arguments`, and waits for it to end;
    // its exit status, or none when it did not end in time.
    std::optional<DWORD> launch_again(const std::wstring& arguments) {
        HANDLE process = launch(arguments);
        const bool ended =
            WaitForSingleObject(process, DWORD(std::chrono::milliseconds(PATIENCE).count())) ==
            WAIT_OBJECT_0;
        DWORD status = 0;
        GetExitCodeProcess(process, &status);
        if (!ended) TerminateProcess(process, 9);
        CloseHandle(process);
        return ended ? std::optional<DWORD>(status) : std::nullopt;
    }

  private:
    HANDLE launch(const std::wstring& arguments) {
        SetEnvironmentVariableW(L"VARA_STANDIN_DIR", m_dir.c_str());
        SetEnvironmentVariableW(L"VARA_INSTALLER_RECORD", (m_dir / "opened").c_str());
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW((m_dir / "stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err;
        startup.hStdOutput = err;
        PROCESS_INFORMATION info{};
        std::wstring command = L"\"" + (m_app / "velmora.exe").wstring() + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                            nullptr, m_app.c_str(), &startup, &info);
        CloseHandle(err);
        EXPECT_TRUE(started);
        if (!started) return nullptr;
        CloseHandle(info.hThread);
        return info.hProcess;
    }

  public:
    // Waits for the program to end; its exit status, or none when it did not end in time.
    std::optional<DWORD> wait_exit() {
        if (WaitForSingleObject(m_process, DWORD(std::chrono::milliseconds(PATIENCE).count())) !=
            WAIT_OBJECT_0)
            return std::nullopt;
        DWORD status = 0;
        GetExitCodeProcess(m_process, &status);
        CloseHandle(m_process);
        m_process = nullptr;
        return status;
    }

    void request(const std::string& line) {
        std::ofstream(m_dir / "requests", std::ios::app | std::ios::binary) << line << '\n';
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(m_dir / "engine.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits until the log holds `line`, counting from entry `from`; true when it came.
    bool wait_for(const std::string& line, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> lines = log();
            for (std::size_t i = from; i < lines.size(); ++i)
                if (lines[i] == line) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The log's size now, so that a wait can look only at what comes after.
    std::size_t mark() const { return log().size(); }

    bool wait_for_file(const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(path)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The URL the default handler was started with.
    std::string opened() {
        if (!wait_for_file(m_dir / "opened")) return {};
        const std::string record = read_file(m_dir / "opened");
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < record.size();) {
            const std::size_t end = record.find('\0', at);
            fields.push_back(record.substr(at, end - at));
            at = end + 1;
        }
        fs::remove(m_dir / "opened");
        return fields.empty() ? std::string() : fields.back();
    }

  private:
    fs::path m_app, m_dir;
    HANDLE m_process = nullptr;
};

HWND find_window(const wchar_t* title) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND found = FindWindowW(WINDOW_CLASS, title)) return found;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Chooses from the window's menu bar with the keyboard, as F10 and the arrow keys do: the menu
// belongs to the program's process, so the test cannot read it.
void choose_from_menu(HWND window, std::initializer_list<WPARAM> keys) {
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
    for (WPARAM key : keys) PostMessageW(window, WM_KEYDOWN, key, 0);
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::remove_all(Program::config_folder()); }
    fs::path standin() { return own_folder() / "standin" / "WebView2Loader.dll"; }
};

TEST_F(EngineTest, WithoutTheRuntimeTheProgramStopsNamingIt) {
    Program program(own_folder() / "WebView2Loader.dll");
    program.start();
    EXPECT_EQ(program.wait_exit(), std::optional<DWORD>(1));
    EXPECT_EQ(read_file(program.engine_folder() / "stderr"),
              "error while building the desktop shell: the Microsoft Edge WebView2 Runtime is not "
              "installed\r\n"
              "Get it from https://developer.microsoft.com/microsoft-edge/webview2/ (Evergreen "
              "Bootstrapper)\r\n");
}

// The windows' icon is the edition's, from the program's resources (wine tells no other process a
// window's class icon).
TEST(ProgramFile, CarriesTheEditionsIcon) {
    HMODULE program = LoadLibraryExW((own_folder() / "velmora.exe").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HICON icon =
        static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(32512), IMAGE_ICON, 256, 256, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    FreeLibrary(program);
}

// The first start shows the first-run page, later ones the app; the window comes back where it was
// left, and its state is kept in the roaming configuration folder.
TEST_F(EngineTest, FirstRunPageThenTheAppWithTheWindowWhereItWasLeft) {
    {
        Program program(standin());
        program.start();
        ASSERT_TRUE(program.wait_for("navigation 0 " + std::string(FIRST_RUN_URL) + " loaded"));
        EXPECT_EQ(read_file(Program::config_folder() / ".first-run-done"), "1");
        HWND window = find_window(L"Velmora");
        ASSERT_NE(window, nullptr);
        SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        program.request("close 0");
        EXPECT_EQ(program.wait_exit(), std::optional<DWORD>(0));
    }
    const auto saved = nlohmann::json::parse(
        read_file(Program::config_folder() / ".window-state.json"), nullptr, false);
    ASSERT_TRUE(saved.contains("main")) << saved.dump();
    EXPECT_EQ(saved["main"]["x"], 40);
    EXPECT_EQ(saved["main"]["y"], 30);

    Program program(standin());
    program.start();
    ASSERT_TRUE(program.wait_for("navigation 0 " + std::string(APP_URL) + " loaded"));
    HWND window = find_window(L"Velmora");
    ASSERT_NE(window, nullptr);
    RECT frame{}, inner{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &inner);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 30);
    EXPECT_EQ(inner.right - inner.left, saved["main"]["width"].get<LONG>());
    EXPECT_EQ(inner.bottom - inner.top, saved["main"]["height"].get<LONG>());
    program.request("close 0");
    EXPECT_EQ(program.wait_exit(), std::optional<DWORD>(0));
}

// A program past its first run, on the app's page.
class RunningProgram : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directories(Program::config_folder());
        std::ofstream(Program::config_folder() / ".first-run-done") << "1";
        m_program.emplace(standin());
        m_program->start();
        ASSERT_TRUE(m_program->wait_for("navigation 0 " + std::string(APP_URL) + " loaded"));
    }
    void TearDown() override {
        m_program->request("close 0");
        EXPECT_EQ(m_program->wait_exit(), std::optional<DWORD>(0));
    }
    Program& program() { return *m_program; }
    std::optional<Program> m_program;
};

TEST_F(RunningProgram, TheAppsPageGetsTheLinkScriptAndTheBridge) {
    const std::string bridge = read_file(program().engine_folder() / "script-0-0.js");
    const std::string link = read_file(program().engine_folder() / "script-0-1.js");
    EXPECT_NE(bridge.find("__VARA__"), std::string::npos);
    EXPECT_NE(link.find("\"app.velmora.com\""), std::string::npos);
    EXPECT_TRUE(link.starts_with("if (window.top === window) {")) << link.substr(0, 80);
}

TEST_F(RunningProgram, NewWindowRequestsOfTheMainWindow) {
    struct Case {
        std::string url;
        std::string main_loads;  // empty: the main window does not navigate
        std::string opened;      // empty: nothing goes to the default handler
    };
    const Case cases[] = {
        {"https://example.org/page?q=1", "", "https://example.org/page?q=1"},
        {"mailto:help@velmora.com", "", "mailto:help@velmora.com"},
        {"https://whop.com/checkout/plan", "https://whop.com/checkout/plan", ""},
        {"http://app.velmora.com/", "", ""},
        {"about:blank#x", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t from = program().mark();
        program().request("newwindow 0 " + c.url);
        ASSERT_TRUE(program().wait_for("newwindow 0 " + c.url + " denied", from));
        if (!c.main_loads.empty()) {
            EXPECT_TRUE(program().wait_for("navigation 0 " + c.main_loads + " loaded", from));
        }
        if (!c.opened.empty()) {
            EXPECT_EQ(program().opened(), c.opened);
        }
    }
    EXPECT_FALSE(fs::exists(program().engine_folder() / "opened"));
    for (const std::string& line : program().log())
        EXPECT_FALSE(line.starts_with("webview 1")) << line;
}

TEST_F(RunningProgram, ASignInPopupClosesAtTheAppHostAndTheMainWindowLoadsThere) {
    const std::string sign_in = "https://accounts.google.com/o/oauth2/auth?redirect_uri=x|y";
    program().request("newwindow 0 " + sign_in + " 100 100 400 300");
    ASSERT_TRUE(program().wait_for("popup 0 " + sign_in + " 1"));
    ASSERT_TRUE(program().wait_for("navigation 1 " + sign_in + " loaded"));
    const std::string popup_script = read_file(program().engine_folder() / "script-1-1.js");
    EXPECT_NE(popup_script.find("https://vara-close-popup.invalid/"), std::string::npos);

    HWND popup = find_window(L"Sign in");
    ASSERT_NE(popup, nullptr);
    RECT frame{}, inner{};
    GetWindowRect(popup, &frame);
    GetClientRect(popup, &inner);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.top, 100);
    EXPECT_EQ(inner.right - inner.left, 520);
    EXPECT_EQ(inner.bottom - inner.top, 680);
    EXPECT_EQ(GetMenu(popup), nullptr);

    // A popup's page reaches none of the framework's operations either.
    program().request(R"(message 1 {"id":3,"cmd":"plugin:window|title","args":{}})");
    EXPECT_TRUE(program().wait_for(
        R"(posted 1 {"id":3,"ok":false,"error":"Command plugin:window|title not allowed by ACL"})"));

    // Inside the popup only sign-in pages load.
    program().request("navigate 1 https://example.org/");
    ASSERT_TRUE(program().wait_for("navigation 1 https://example.org/ cancelled"));

    const std::string back = "https://app.velmora.com/auth/callback?code=1#done";
    program().request("navigate 1 " + back);
    ASSERT_TRUE(program().wait_for("navigation 1 " + back + " cancelled"));
    EXPECT_TRUE(program().wait_for("navigation 0 " + back + " loaded"));
    // The popup's engine handlers went with it.
    EXPECT_TRUE(program().wait_for("closed 1 0"));
    EXPECT_FALSE(fs::exists(program().engine_folder() / "opened"));
}

TEST_F(RunningProgram, PermissionsOnTheAppHost) {
    struct Case {
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const Case cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
    };
    for (const Case& c : cases) {
        const std::string line = "permission 0 " + std::to_string(int(c.kind));
        program().request(line);
        EXPECT_TRUE(program().wait_for(line + " " + std::to_string(int(c.state)))) << line;
    }
    // Once the window shows another site, its requests are refused.
    program().request("navigate 0 https://velmora.com/pricing");
    ASSERT_TRUE(program().wait_for("navigation 0 https://velmora.com/pricing loaded"));
    const std::string line =
        "permission 0 " + std::to_string(int(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE));
    program().request(line);
    EXPECT_TRUE(
        program().wait_for(line + " " + std::to_string(int(COREWEBVIEW2_PERMISSION_STATE_DENY))));
}

TEST_F(RunningProgram, TheBridgeRefusesFrameworkOperationsToTheHostedPage) {
    const std::size_t from = program().mark();
    program().request(R"(message 0 {"id":7,"cmd":"plugin:window|title","args":{}})");
    ASSERT_TRUE(program().wait_for(
        R"(posted 0 {"id":7,"ok":false,"error":"Command plugin:window|title not allowed by ACL"})",
        from));
    // What is not a call of the bridge is not answered at all; the next call still is.
    program().request(R"(message 0 {"cmd":"plugin:window|title"})");
    program().request(R"(message 0 {"id":-1,"cmd":"plugin:window|title"})");
    program().request(R"(message 0 {"id":8,"cmd":"no_such_command","args":null})");
    ASSERT_TRUE(program().wait_for(
        R"(posted 0 {"id":8,"ok":false,"error":"Command no_such_command not found"})", from));
    std::size_t answers = 0;
    const std::vector<std::string> lines = program().log();
    for (std::size_t i = from; i < lines.size(); ++i) answers += lines[i].starts_with("posted 0 ");
    EXPECT_EQ(answers, 2u);
}

TEST_F(EngineTest, ALaunchWithALinkStartsOnItsPage) {
    fs::create_directories(Program::config_folder());
    std::ofstream(Program::config_folder() / ".first-run-done") << "1";
    Program program(standin());
    program.start(L"velmora://auth/callback?code=1");
    ASSERT_TRUE(
        program.wait_for("navigation 0 https://app.velmora.com/auth/callback?code=1 loaded"));
    program.request("close 0");
    EXPECT_EQ(program.wait_exit(), std::optional<DWORD>(0));
}

TEST_F(RunningProgram, ALaterLaunchHandsItsLinkToTheRunningOneWhichComesForward) {
    HWND window = find_window(L"Velmora");
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    const std::size_t from = program().mark();
    // Only links of the edition's scheme open, and only on the app host.
    EXPECT_EQ(program().launch_again(L"https://evil.example/"), std::optional<DWORD>(0));
    EXPECT_EQ(program().launch_again(L"velmora://evil.example/x"), std::optional<DWORD>(0));
    ASSERT_TRUE(
        program().wait_for("navigation 0 https://app.velmora.com/evil.example/x loaded", from));
    const std::vector<std::string> lines = program().log();
    for (std::size_t i = from; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].starts_with("navigation 0 https://evil.example/")) << lines[i];
    EXPECT_FALSE(IsIconic(window));
    // Still the one instance: its window is the only one.
    EXPECT_EQ(FindWindowExW(nullptr, window, WINDOW_CLASS, L"Velmora"), nullptr);
}

TEST_F(RunningProgram, HomeAndReloadFromTheMenuAndTheirKeys) {
    HWND window = find_window(L"Velmora");
    ASSERT_NE(window, nullptr);
    program().request("navigate 0 https://example.org/elsewhere");
    ASSERT_TRUE(program().wait_for("navigation 0 https://example.org/elsewhere loaded"));

    std::size_t from = program().mark();
    // The bar: the application's submenu, Edit, View (Home, Reload, ...), Window.
    choose_from_menu(window, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN});
    EXPECT_TRUE(program().wait_for("navigation 0 " + std::string(APP_URL) + " loaded", from));

    from = program().mark();
    choose_from_menu(window, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_TRUE(program().wait_for("eval 0 window.location.reload()", from));

    program().request("navigate 0 https://example.org/again");
    ASSERT_TRUE(program().wait_for("navigation 0 https://example.org/again loaded"));
    from = program().mark();
    program().request("key 0 72 1 1");
    EXPECT_TRUE(program().wait_for("key 0 72 handled", from));
    EXPECT_TRUE(program().wait_for("navigation 0 " + std::string(APP_URL) + " loaded", from));
    from = program().mark();
    program().request("key 0 82 1 0");
    EXPECT_TRUE(program().wait_for("key 0 82 handled", from));
    EXPECT_TRUE(program().wait_for("eval 0 window.location.reload()", from));
    // The letter alone is the page's.
    program().request("key 0 82 0 0");
    EXPECT_TRUE(program().wait_for("key 0 82 unhandled", from));
}

}  // namespace
