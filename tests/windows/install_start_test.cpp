// Starts the stand-in installer the way the shell does at quit, and the installer start's failures,
// for real on the system.

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "updater/install.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    out.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()))));
    return out;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 4, '\0');
    out.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

// Splits with the system's own parser, so the expectation does not rest on the escaping code under
// test. The first word is read by the simpler rules for a program name, so callers must put one in
// front.
std::vector<std::string> system_split(const std::string& line) {
    int count = 0;
    wchar_t** list = CommandLineToArgvW(wide(line).c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8(list[i]));
    // The list and its strings are one block from the system, released by a single call once they
    // are copied.
    LocalFree(list);
    return arguments;
}

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? utf8(buffer) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The folder of the running test program, where the helper programs are expected to lie beside it.
fs::path own_folder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

// Binary mode keeps line ends and NUL bytes as they are, which the package comparison and the
// record need. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// A folder whose name holds a space and non-ASCII letters, removed with its contents at the end.
class Scratch {
  public:
    Scratch() {
        m_path = fs::temp_directory_path() /
                 wide("vara install ü€ " + std::to_string(std::random_device()()));
        fs::create_directories(m_path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Sets environment variables for this process and the processes it starts, and restores them.
class Environment {
  public:
    void set(const wchar_t* name, const std::wstring& value) {
        std::wstring old(32767, L'\0');
        const DWORD size =
            GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        m_saved.emplace_back(
            name, size > 0 ? std::optional<std::wstring>(old.substr(0, size)) : std::nullopt);
        _wputenv_s(name, value.c_str());
    }
    ~Environment() {
        // An empty value removes the variable.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            _wputenv_s(it->first.c_str(), it->second ? it->second->c_str() : L"");
    }

  private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_saved;
};

fs::path system_folder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size())));
    return path;
}

// Puts `replacement` in place of `file` and restores the original at the end.
class ReplacedFile {
  public:
    ReplacedFile(fs::path file, const fs::path& replacement)
        : m_file(std::move(file)), m_original(read_file(m_file)) {
        fs::copy_file(replacement, m_file, fs::copy_options::overwrite_existing);
    }
    ~ReplacedFile() { write_file(m_file, m_original); }

  private:
    // Must stay declared before m_original, whose initialiser reads from it: members are
    // initialised in the order of declaration.
    fs::path m_file;
    std::string m_original;
};

// Starts `program` with these arguments in `folder` and returns its exit status.
DWORD run(const fs::path& program, const std::vector<std::string>& arguments,
          const fs::path& folder) {
    std::string line = escape_windows_argument(utf8(program.native()));
    for (const std::string& argument : arguments) line += " " + escape_windows_argument(argument);
    std::wstring command = wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process))
        return 1000 + GetLastError();
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 999;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// What the stand-in installer recorded: its working folder, raw command line and arguments.
struct Record {
    std::string folder;
    std::string line;
    std::vector<std::string> arguments;
};

// Waits for the stand-in installer's record: it is started by the process under test, which does
// not wait for it. The record is renamed into place whole, but for a moment after the rename the
// installer still holds the file open for the rename, and wine refuses other opens until it lets
// go: a read that finds the file but not its fields is tried again.
std::optional<Record> wait_for_record(const fs::path& file) {
    for (int waited = 0; waited < 60000; waited += 50) {
        if (fs::exists(file)) {
            std::vector<std::string> fields;
            const std::string content = read_file(file);
            for (std::size_t start = 0; start < content.size();) {
                const std::size_t end = content.find('\0', start);
                if (end == std::string::npos) break;
                fields.push_back(content.substr(start, end - start));
                start = end + 1;
            }
            if (fields.size() >= 3)
                return Record{fields[0], fields[1], {fields.begin() + 2, fields.end()}};
        }
        Sleep(50);
    }
    return std::nullopt;
}

// The value of a quoted msiexec property on the command line, with msiexec's doubled quotes read
// back as one.
std::optional<std::string> msi_property(const std::string& line, const std::string& name) {
    // The space in front keeps the name from matching the end of a longer property name.
    const std::string opening = " " + name + "=\"";
    std::size_t i = line.find(opening);
    if (i == std::string::npos) return std::nullopt;
    std::string value;
    for (i += opening.size(); i < line.size(); ++i) {
        // For "say ""hi""" with its outer quotes, the loop copies say and the space, turns each
        // doubled quote into one, and stops at the last single quote with say "hi".
        if (line[i] != '"') {
            value += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            value += '"';
            ++i;
        } else {
            return value;
        }
    }
    // The closing quote was not found, so the value may be cut off and is not returned.
    return std::nullopt;
}

// The shell's own arguments at quit: spaces, quotes, backslashes before quotes and at the end,
// non-ASCII letters and an empty argument must each reach the installer whole.
const std::vector<std::string> SHELL_ARGUMENTS = {
    "--profile", "two words",  "say \"hi\"", "C:\\Program Files\\",
    "a\\\"b",    "Jürgen Ä ✓", "",           "\\\\server\\share x",
};
// Holds a space and a non-ASCII letter, so it too reaches the installer whole only if it is quoted
// and converted properly.
const std::string INSTALLER_ARGUMENT = "/D=C:\\Apps ö";

// One way of quitting. The mode is a wide string because it goes straight into an environment
// variable. The leading arguments are compared for NSIS only, as the msi command line is checked
// piece by piece.
struct QuitCase {
    std::string name;
    PackageKind kind;
    std::wstring mode;
    std::vector<std::string> leading;  // the arguments before the shell's own
};

TEST(InstallerStart, QuitStartsTheInstallerWithEveryArgumentWhole) {
    const fs::path stand_in = own_folder() / "recording_installer.exe";
    const fs::path shell = own_folder() / "quitting_shell.exe";
    const std::string installer_bytes = read_file(stand_in);
    ASSERT_EQ(installer_bytes.substr(0, 2), "MZ");
    const std::string msi_bytes =
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " stand-in package";

    // The system's msiexec is replaced by the stand-in for this test (wine is told to load the file
    // rather than its own built-in program by windows/with_wine_prefix.sh).
    const fs::path msiexec = system_folder() / "msiexec.exe";
    const ReplacedFile replaced(msiexec, stand_in);

    const std::vector<QuitCase> cases = {
        {"nsis passive", PackageKind::Nsis, L"passive", {"/P", "/UPDATE", "/R", "/ARGS"}},
        {"nsis basic", PackageKind::Nsis, L"basicUi", {"/UPDATE", "/ARGS"}},
        {"msi passive", PackageKind::Msi, L"passive", {}},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch scratch;
        const fs::path temp = scratch.path() / L"Temp Ünïcode";
        const fs::path work = scratch.path() / L"work folder é";
        fs::create_directories(temp);
        fs::create_directories(work);
        const std::string& bytes = c.kind == PackageKind::Msi ? msi_bytes : installer_bytes;
        write_file(scratch.path() / "package", bytes);

        Environment environment;
        environment.set(L"TMP", temp.native());
        environment.set(L"TEMP", temp.native());
        environment.set(L"VARA_INSTALLER_RECORD", (scratch.path() / "record").native());
        environment.set(L"VARA_TEST_PACKAGE", (scratch.path() / "package").native());
        environment.set(L"VARA_TEST_KIND", c.kind == PackageKind::Msi ? L"msi" : L"nsis");
        environment.set(L"VARA_TEST_MODE", c.mode);
        environment.set(L"VARA_TEST_INSTALLER_ARGUMENT", wide(INSTALLER_ARGUMENT));
        environment.set(L"VARA_TEST_CLEANED_UP", (scratch.path() / "cleaned-up").native());

        EXPECT_EQ(run(shell, SHELL_ARGUMENTS, work), 0u);
        EXPECT_TRUE(fs::exists(scratch.path() / "cleaned-up"));
        const std::optional<Record> record = wait_for_record(scratch.path() / "record");
        ASSERT_TRUE(record);
        EXPECT_EQ(fs::path(wide(record->folder)), work);
        ASSERT_GE(record->arguments.size(), 3u);

        // The installer was written into a new folder of its own under the temporary folder.
        const fs::path package_file = fs::path(
            wide(c.kind == PackageKind::Msi ? record->arguments[2] : record->arguments[0]));
        EXPECT_EQ(package_file.parent_path().parent_path(), temp);
        EXPECT_EQ(package_file.filename(),
                  c.kind == PackageKind::Msi ? "installer.msi" : "installer.exe");
        EXPECT_EQ(read_file(package_file), bytes);

        if (c.kind == PackageKind::Nsis) {
            std::vector<std::string> expected = c.leading;
            expected.insert(expected.end(), SHELL_ARGUMENTS.begin(), SHELL_ARGUMENTS.end());
            expected.push_back(INSTALLER_ARGUMENT);
            EXPECT_EQ(
                std::vector<std::string>(record->arguments.begin() + 1, record->arguments.end()),
                expected);
            continue;
        }
        // msiexec is the system's; the shell's arguments travel in LAUNCHAPPARGS, which the
        // installed shell is restarted with.
        EXPECT_EQ(_wcsicmp(wide(record->arguments[0]).c_str(), msiexec.c_str()), 0)
            << record->arguments[0];
        ASSERT_GE(record->arguments.size(), 8u);
        const std::vector<std::string> head(record->arguments.begin() + 1,
                                            record->arguments.begin() + 7);
        EXPECT_EQ(head, (std::vector<std::string>{"/i", utf8(package_file.native()), "/passive",
                                                  "/promptrestart", INSTALLER_ARGUMENT,
                                                  "AUTOLAUNCHAPP=True"}));
        const std::optional<std::string> launch = msi_property(record->line, "LAUNCHAPPARGS");
        ASSERT_TRUE(launch);
        const std::vector<std::string> restart = system_split("velmora.exe " + *launch);
        EXPECT_EQ(std::vector<std::string>(restart.begin() + 1, restart.end()), SHELL_ARGUMENTS);
    }
}

// A real NSIS setup program (standin_setup.nsi), started at quit in quiet mode, installs the app
// silently and restarts it with the shell's arguments.
TEST(InstallerStart, NsisSetupInstallsAndRestartsTheApp) {
    const Scratch scratch;
    const fs::path temp = scratch.path() / L"Temp Ünïcode";
    fs::create_directories(temp);
    Environment environment;
    environment.set(L"TMP", temp.native());
    environment.set(L"TEMP", temp.native());
    environment.set(L"VARA_INSTALLER_RECORD", (scratch.path() / "record").native());
    environment.set(L"VARA_TEST_PACKAGE", (own_folder() / "standin_setup.exe").native());
    environment.set(L"VARA_TEST_KIND", L"nsis");
    environment.set(L"VARA_TEST_MODE", L"quiet");
    environment.set(L"VARA_TEST_INSTALLER_ARGUMENT", L"");
    environment.set(L"VARA_TEST_CLEANED_UP", (scratch.path() / "cleaned-up").native());

    EXPECT_EQ(run(own_folder() / "quitting_shell.exe", SHELL_ARGUMENTS, scratch.path()), 0u);
    const std::optional<Record> record = wait_for_record(scratch.path() / "record");
    ASSERT_TRUE(record);
    const fs::path app = temp / "Velmora stand-in" / "velmora.exe";
    EXPECT_TRUE(fs::exists(app));
    ASSERT_FALSE(record->arguments.empty());
    EXPECT_EQ(fs::path(wide(record->arguments[0])), app);
    EXPECT_EQ(std::vector<std::string>(record->arguments.begin() + 1, record->arguments.end()),
              SHELL_ARGUMENTS);
}

TEST(InstallerStart, FailuresNameTheirCause) {
    const Scratch scratch;
    write_file(scratch.path() / "installer.vara-unknown", "data");
    write_file(scratch.path() / "installer.exe", "MZ but not a program");
    struct Case {
        std::string name;
        fs::path program;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"missing file", scratch.path() / "missing.exe", system_text(ERROR_FILE_NOT_FOUND)},
        {"no association", scratch.path() / "installer.vara-unknown",
         "no application is associated with the installer"},
        {"not a program", scratch.path() / "installer.exe", system_text(ERROR_BAD_FORMAT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.error.empty());
        const fw::Result<void> started =
            start_windows_command({utf8(c.program.native()), {"/P", "/UPDATE"}});
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
    }
}

TEST(InstallerStart, InstallerThatCannotStartLeavesTheProcessRunning) {
    const Scratch scratch;
    Environment environment;
    environment.set(L"TMP", scratch.path().native());
    environment.set(L"TEMP", scratch.path().native());
    const std::string bytes = "MZ but not a program";
    const Package package(
        PackageKind::Nsis,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    bool cleaned_up = false;
    const fw::Result<void> result = start_installer_and_exit(package, WindowsInstallMode::Passive,
                                                             {}, [&] { cleaned_up = true; });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), system_text(ERROR_BAD_FORMAT));
    EXPECT_TRUE(cleaned_up);
}

TEST(InstallerStart, UnwritableTemporaryFolderIsReported) {
    const Scratch scratch;
    Environment environment;
    environment.set(L"TMP", (scratch.path() / "missing").native());
    environment.set(L"TEMP", (scratch.path() / "missing").native());
    const std::string bytes = "MZ";
    const fw::Result<std::filesystem::path> written = write_installer(
        Package(PackageKind::Nsis,
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "no temporary folder: No such file or directory");
}

}  // namespace
}  // namespace updater
