// The edition's setup program under wine: where it installs, what it registers, what its
// uninstaller removes, and its update mode, which replaces the program and starts it again.

#define UNICODE
#include <gtest/gtest.h>
// clang-format off
// windows.h first: the other system headers need its definitions.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PATIENCE = 60s;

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

fs::path install_folder() { return known_folder(FOLDERID_LocalAppData) / "Programs" / "Velmora"; }
fs::path start_menu_entry() { return known_folder(FOLDERID_Programs) / "Velmora.lnk"; }

std::optional<DWORD> run(const fs::path& program, const std::wstring& arguments) {
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hProcess);
    return ended ? std::optional<DWORD>(status) : std::nullopt;
}

template <class Condition>
bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::wstring registry_text(const std::wstring& key, const wchar_t* value) {
    wchar_t data[1024]{};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"(none)";
    return data;
}

// The program a shortcut starts.
fs::path shortcut_target(const fs::path& link) {
    IShellLinkW* shell_link = nullptr;
    IPersistFile* file = nullptr;
    wchar_t target[MAX_PATH * 2]{};
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link)))) {
        if (SUCCEEDED(
                shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)))
                shell_link->GetPath(target, MAX_PATH * 2, nullptr, 0);
            file->Release();
        }
        shell_link->Release();
    }
    return target;
}

class InstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (fs::exists(install_folder() / "uninstall.exe"))
            run(install_folder() / "uninstall.exe", L"/S");
        fs::remove_all(install_folder());
        fs::remove(start_menu_entry());
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(InstallerTest, InstallsForTheUserAndTheUninstallerRemovesIt) {
    ASSERT_EQ(run(own_folder() / "velmora-1.0.1-setup.exe", L"/S"), std::optional<DWORD>(0));
    for (const char* file : {"velmora.exe", "WebView2Loader.dll", "libsodium.dll", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(install_folder() / file)) << file;
    const fs::path program = install_folder() / "velmora.exe";
    EXPECT_TRUE(fs::equivalent(shortcut_target(start_menu_entry()), program));
    EXPECT_EQ(registry_text(L"Software\\Classes\\velmora\\shell\\open\\command", nullptr),
              L"\"" + program.wstring() + L"\" \"%1\"");
    EXPECT_EQ(registry_text(L"Software\\Classes\\velmora", L"URL Protocol"), L"");
    const std::wstring uninstall =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.velmora.desktop";
    EXPECT_EQ(registry_text(uninstall, L"DisplayVersion"), L"1.0.1");

    // The uninstaller runs from a copy of itself, which removes the folder once it has started.
    ASSERT_EQ(run(install_folder() / "uninstall.exe", L"/S"), std::optional<DWORD>(0));
    EXPECT_TRUE(wait_until([] { return !fs::exists(install_folder()); }));
    EXPECT_FALSE(fs::exists(start_menu_entry()));
    EXPECT_EQ(registry_text(L"Software\\Classes\\velmora\\shell\\open\\command", nullptr),
              L"(none)");
    EXPECT_EQ(registry_text(uninstall, L"DisplayVersion"), L"(none)");
}

// The arguments the update service passes: the program is replaced and started again with the
// shell's own arguments, as the program it starts reports them to its engine.
TEST_F(InstallerTest, UpdateModeReplacesTheProgramAndStartsItWithItsArguments) {
    ASSERT_EQ(run(own_folder() / "velmora-1.0.1-setup.exe", L"/S"), std::optional<DWORD>(0));
    const fs::path program = install_folder() / "velmora.exe";
    std::ofstream(program, std::ios::binary | std::ios::trunc) << "an older program";

    const fs::path engine =
        fs::temp_directory_path() / ("vara-update-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(engine);
    fs::remove(engine / "engine.log");
    SetEnvironmentVariableW(L"VARA_STANDIN_DIR", engine.c_str());
    ASSERT_EQ(run(own_folder() / "standin-engine-setup.exe",
                  L"/P /UPDATE /R /ARGS velmora://open \"two words\""),
              std::optional<DWORD>(0));
    EXPECT_GT(fs::file_size(program), 1000u);
    const std::string expected =
        "program \"" + program.string() + "\" velmora://open \"two words\"";
    EXPECT_TRUE(wait_until([&] {
        std::ifstream in(engine / "engine.log", std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        return log.find(expected + "\n") != std::string::npos;
    })) << expected;
    // The started program ends when its window is asked to close, after it has saved its state.
    HWND window = nullptr;
    ASSERT_TRUE(wait_until(
        [&] { return (window = FindWindowW(L"VaraWebView2Window", nullptr)) != nullptr; }));
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(started, nullptr);
    std::ofstream(engine / "requests", std::ios::app | std::ios::binary) << "close 0\n";
    EXPECT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    CloseHandle(started);
}

}  // namespace
