// The maker's release command. It cuts a release of an edition from this tree and checks a
// published one with the shell's own feed parser, Minisign verifier, package identity check and
// transport, so that what it accepts is what every installed copy accepts.
//
//   vara-release keygen SECRET-KEY
//   vara-release keygen --apt SECRET-KEY USER-ID
//   vara-release build EDITION VERSION --notes FILE --base-url URL --key SECRET-KEY --out FOLDER
//                      [--previous FEED-URL] [--rotate-from OLD-PUBLIC-KEY] [--build-dir FOLDER]
//                      [--source FOLDER]
//                      [--package DEB] [--ca-file FILE]
//                      [--repo FOLDER --apt-key SECRET-KEY [--channel stable|beta] [--phased
//                      PERCENT]]
//   vara-release phase CHANNEL PERCENT --edition EDITION --repo FOLDER --apt-key SECRET-KEY
//   [--source FOLDER] vara-release check FEED-URL --edition EDITION [--pubkey PUBLIC-KEY] [--source
//   FOLDER] [--ca-file FILE]
//
// The password of an encrypted secret key is asked on the terminal, or read as one line of standard
// input when there is none (CI).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "apt_repository.h"
#include "framework/result.h"
#include "framework/semver.h"
#include "updater/config.h"
#include "updater/deb_identity.h"
#include "updater/deb_version.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/program_output.h"
#include "updater/transport.h"
#include "updater/updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view KEYGEN_USAGE =
    "usage: vara-release keygen SECRET-KEY\n"
    "       vara-release keygen --apt SECRET-KEY USER-ID\n";
constexpr std::string_view BUILD_USAGE =
    "usage: vara-release build EDITION VERSION --notes FILE --base-url URL --key SECRET-KEY --out "
    "FOLDER\n"
    "                          [--previous FEED-URL] [--rotate-from OLD-PUBLIC-KEY] [--build-dir "
    "FOLDER]\n"
    "                          [--source FOLDER] [--package DEB] [--ca-file FILE]\n"
    "                          [--repo FOLDER --apt-key SECRET-KEY [--channel stable|beta] "
    "[--phased PERCENT]]\n";
constexpr std::string_view PHASE_USAGE =
    "usage: vara-release phase CHANNEL PERCENT --edition EDITION --repo FOLDER --apt-key "
    "SECRET-KEY\n"
    "                          [--source FOLDER]\n";
constexpr std::string_view CHECK_USAGE =
    "usage: vara-release check FEED-URL --edition EDITION [--pubkey PUBLIC-KEY] [--source FOLDER] "
    "[--ca-file FILE]\n";
constexpr std::string_view PASSWORD_USAGE =
    "The password of an encrypted secret key is asked on the terminal; without one, give it as "
    "the\n"
    "first line of standard input.\n";

constexpr std::string_view PLATFORM_KEY = "linux-x86_64-deb";

fw::Result<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fw::error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fw::Result<void> write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return fw::error("cannot write " + path.string());
    return fw::ok();
}

// Runs a program with this process's standard streams (the build's progress, minisign's password
// prompt) and waits for it.
fw::Result<void> run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (const int spawned = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
        spawned != 0)
        return fw::error("could not run " + arguments[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fw::error(arguments[0] + " failed");
    return fw::ok();
}

// What a program wrote on its standard error and how it ended.
struct ProgramRun {
    bool succeeded = false;
    std::string errors;
};

// Runs a program with `input` on its standard input (a password, or nothing), its standard output
// discarded and its standard error collected, so that its reason for failing can be told in one
// line.
fw::Result<ProgramRun> run_with_input(const std::vector<std::string>& arguments,
                                      const std::string& input) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return fw::error("could not run " + arguments[0] + ": " + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return fw::error("could not run " + arguments[0] + ": " + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The input is a line at most, well within a pipe's buffer; a program that does not read it
    // closes its end, which only fails this write (SIGPIPE is ignored).
    if (spawned == 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ProgramRun run;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (got > 0)
                run.errors.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        }
    }
    ::close(out[0]);
    if (spawned != 0)
        return fw::error("could not run " + arguments[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The last line a program wrote that says something.
std::string last_line(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.remove_suffix(1);
    const std::size_t newline = output.rfind('\n');
    return std::string(newline == std::string_view::npos ? output : output.substr(newline + 1));
}

// A folder only this user can enter (mkdtemp makes it 0700), removed with everything in it.
class PrivateFolder {
  public:
    static fw::Result<PrivateFolder> create(const fs::path& pattern) {
        std::string text = pattern.string();
        if (::mkdtemp(text.data()) == nullptr)
            return fw::error("cannot make a folder like " + pattern.string() + ": " +
                             std::strerror(errno));
        return PrivateFolder(text);
    }
    PrivateFolder(PrivateFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    ~PrivateFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    // Hands the folder over: it is no longer removed.
    void keep() { m_path.clear(); }

  private:
    explicit PrivateFolder(fs::path path) : m_path(std::move(path)) {}
    fs::path m_path;
};

fw::Result<PrivateFolder> private_temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path base = tmpdir != nullptr && *tmpdir == '/' ? fs::path(tmpdir) : fs::path("/tmp");
    return PrivateFolder::create(base / "vara-release-XXXXXX");
}

// The password, asked on the terminal with echo off, or the first line of standard input without a
// terminal. Confirm::Twice asks twice on a terminal (a new key).
enum class Confirm { Once, Twice };

fw::Result<std::string> read_password(Confirm confirm) {
    std::string password;
    if (::isatty(STDIN_FILENO) == 0) {
        if (!std::getline(std::cin, password))
            return fw::error("no terminal: give the password on standard input");
        if (password.ends_with('\r')) password.pop_back();
    } else {
        termios shown{};
        ::tcgetattr(STDIN_FILENO, &shown);
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        const auto ask = [&](const char* prompt) {
            std::cerr << prompt << std::flush;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
            std::string line;
            const bool read = static_cast<bool>(std::getline(std::cin, line));
            ::tcsetattr(STDIN_FILENO, TCSANOW, &shown);
            std::cerr << "\n";
            return read ? std::optional<std::string>(line) : std::nullopt;
        };
        const std::optional<std::string> first = ask("Password: ");
        if (!first) return fw::error("no password was given");
        if (confirm == Confirm::Twice && ask("Password (again): ") != first)
            return fw::error("the two passwords differ");
        password = *first;
    }
    if (password.empty())
        std::cerr << "vara-release: warning: the password is empty: whoever copies the secret key "
                     "file can sign "
                     "releases with it\n";
    return password;
}

// A Minisign secret key file and, when it is encrypted, the password that opens it.
struct SigningKey {
    fs::path file;
    bool encrypted = false;
    std::string password;
};

fw::Result<SigningKey> open_signing_key(const fs::path& file) {
    const std::string text = FW_TRY(read_text(file));
    // "untrusted comment: ...", then the base64 of: signature algorithm "Ed", key derivation "Sc"
    // (scrypt, encrypted) or none, checksum algorithm, salt, limits and the key material.
    const std::size_t first_newline = text.find('\n');
    const std::string line =
        first_newline == std::string::npos
            ? std::string()
            : text.substr(first_newline + 1,
                          text.find('\n', first_newline + 1) - first_newline - 1);
    const fw::Result<std::string> bytes = updater::decode_base64(line);
    if (!text.starts_with("untrusted comment:") || !bytes || bytes->size() != 158 ||
        !bytes->starts_with("Ed"))
        return fw::error(file.string() + " is not a Minisign secret key");
    SigningKey key;
    key.file = file;
    key.encrypted = bytes->substr(2, 2) == "Sc";
    if (key.encrypted) key.password = FW_TRY(read_password(Confirm::Once));
    return key;
}

// Signs `file` as a release is signed, with `comment` as the trusted comment; the signature file's
// text.
fw::Result<std::string> sign_file(const SigningKey& key, const fs::path& file,
                                  const std::string& comment) {
    const fs::path signature = file.string() + ".minisig";
    const ProgramRun run =
        FW_TRY(run_with_input({"minisign", "-S", "-s", key.file.string(), "-m", file.string(), "-x",
                               signature.string(), "-t", comment},
                              key.encrypted ? key.password + "\n" : std::string()));
    if (!run.succeeded)
        return fw::error("the key " + key.file.string() +
                         " does not sign: " + last_line(run.errors));
    return read_text(signature);
}

// The options after the positional arguments: "--name value" pairs.
fw::Result<std::map<std::string, std::string>> parse_options(
    const std::vector<std::string>& arguments, const std::vector<std::string>& known) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (std::find(known.begin(), known.end(), name) == known.end())
            return fw::error("unknown option " + name);
        if (i + 1 >= arguments.size()) return fw::error(name + " needs a value");
        options[name] = arguments[i + 1];
    }
    return options;
}

// What the release command needs of an edition file.
struct Edition {
    std::string name;
    fs::path file;
    Json json;
    std::string product;
    std::string package;
    std::string pubkey;
    std::string
        apt_keyring;  // base64 of the repository's public keyring; empty without a repository
};

fw::Result<Edition> read_edition(const fs::path& source, const std::string& name) {
    // The name becomes a file name under editions/web/ and part of the build folder's name.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }))
        return fw::error("the edition name \"" + name +
                         "\" is not one: it may hold only a-z, 0-9 and \"-\"");
    Edition edition;
    edition.name = name;
    edition.file = source / "editions/web" / (name + ".json");
    edition.json = Json::parse(FW_TRY(read_text(edition.file)), nullptr, false);
    if (edition.json.is_discarded()) return fw::error(edition.file.string() + " is not valid JSON");
    const auto text = [&](const Json::json_pointer& pointer) -> fw::Result<std::string> {
        if (!edition.json.contains(pointer) || !edition.json[pointer].is_string())
            return fw::error(edition.file.string() + ": " + pointer.to_string() + " is missing");
        return edition.json[pointer].get<std::string>();
    };
    edition.product = FW_TRY(text(Json::json_pointer("/productName")));
    edition.package = FW_TRY(text(Json::json_pointer("/bundle/packageName")));
    edition.pubkey = FW_TRY(text(Json::json_pointer("/plugins/updater/pubkey")));
    if (const Json::json_pointer keyring("/plugins/updater/apt/keyring");
        edition.json.contains(keyring))
        edition.apt_keyring = FW_TRY(text(keyring));
    return edition;
}

std::string utc_now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

fw::Result<updater::Manifest> fetch_manifest(const std::string& url,
                                             const updater::Transport& transport) {
    const updater::HttpResponse response =
        FW_TRY(updater::http_get(url, updater::request_headers({}, "application/json"),
                                 transport.max_manifest_bytes, transport));
    if (response.status < 200 || response.status > 299)
        return fw::error("the feed answered with status " + updater::status_text(response.status));
    return updater::parse_manifest(std::string_view(
        reinterpret_cast<const char*>(response.body.data()), response.body.size()));
}

// The repository's OpenPGP key, made with gpg: the secret key for `--apt-key`, and the keyring
// whose base64 the edition names and its package installs for apt.
int keygen_apt(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        std::cerr << KEYGEN_USAGE;
        return 2;
    }
    const fs::path secret = fs::absolute(arguments[0]);
    const fw::Result<std::string> keyring = release::make_repository_key(secret, arguments[1]);
    if (!keyring) {
        std::cerr << "vara-release: keygen failed: " << keyring.error() << "\n";
        return 1;
    }
    std::cout << "secret key: " << secret.string()
              << " (keep it, and its password, off this tree)\n"
              << "keyring: " << secret.string() << ".gpg\n"
              << "the edition's plugins.updater.apt.keyring:\n"
              << *keyring << "\n";
    return 0;
}

int keygen(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "--apt")
        return keygen_apt({arguments.begin() + 1, arguments.end()});
    if (arguments.size() != 1 || arguments[0].starts_with("-")) {
        std::cerr << KEYGEN_USAGE;
        return 2;
    }
    const fs::path secret = fs::absolute(arguments[0]);
    const fs::path pub = secret.string() + ".pub";
    for (const fs::path& path : {secret, pub}) {
        if (fs::exists(path)) {
            std::cerr << "vara-release: refused: " << path.string()
                      << " exists; a key is never overwritten\n";
            return 1;
        }
    }
    // minisign reads the password that encrypts the secret key twice.
    const fw::Result<ProgramRun> made = [&]() -> fw::Result<ProgramRun> {
        const std::string password = FW_TRY(read_password(Confirm::Twice));
        return run_with_input({"minisign", "-G", "-p", pub.string(), "-s", secret.string()},
                              password + "\n" + password + "\n");
    }();
    if (!made || !made->succeeded) {
        std::cerr << "vara-release: keygen failed: "
                  << (made ? last_line(made->errors) : made.error()) << "\n";
        return 1;
    }
    const fw::Result<std::string> text = read_text(pub);
    if (!text || !updater::parse_minisign_public_key(*text)) {
        std::cerr << "vara-release: keygen failed: minisign wrote no usable public key\n";
        return 1;
    }
    std::cout << "secret key: " << secret.string()
              << " (keep it, and its password, off this tree)\n"
              << "public key: " << pub.string() << "\n"
              << "the edition's plugins.updater.pubkey:\n"
              << updater::encode_base64(*text) << "\n";
    return 0;
}

// The transport of every request: the shell's, trusting the system's CA store, or `--ca-file`
// (a staging server with a private CA).
updater::Transport transport_of(const std::map<std::string, std::string>& options) {
    updater::Transport transport;
    if (options.contains("--ca-file"))
        transport.ca_file = fs::absolute(options.at("--ca-file")).string();
    return transport;
}

// The version of a release: a semantic version that has a Debian version (deb_version.h), which
// its package carries.
fw::Result<fw::SemVer> release_version(const std::string& text) {
    fw::SemVer version = FW_TRY(fw::SemVer::parse(text));
    FW_TRY(updater::debian_version(version));
    return version;
}

// The name of the release's package file, as cpack names it: the package, its Debian version and
// the machine's architecture.
fw::Result<std::string> package_file_name(const Edition& edition, const std::string& version_text) {
    return edition.package + "_" + FW_TRY(updater::debian_version(version_text)) + "_" +
           FW_TRY(updater::machine_architecture()) + ".deb";
}

// The package of the release built from the tree: the version (and release date) written into the
// edition file, which the project, the package, its AppStream release and its changelog take from
// there, then the program and its package built, with the earlier releases' `history` when there
// is one. The edition file is put back when the build fails.
fw::Result<fs::path> build_package(const fs::path& source, const Edition& edition,
                                   const std::string& version_text,
                                   const std::optional<fs::path>& history,
                                   const std::map<std::string, std::string>& options) {
    const std::string original = FW_TRY(read_text(edition.file));
    Json edited = edition.json;
    edited["version"] = version_text;
    // One reading of the clock for the date and the changelog's time of day.
    const std::string now = utc_now("%Y-%m-%d %H:%M:%S");
    edited["bundle"]["releaseDate"] = now.substr(0, 10);
    FW_TRY(write_text(edition.file, edited.dump(2) + "\n"));

    const fs::path build = options.contains("--build-dir")
                               ? fs::absolute(options.at("--build-dir"))
                               : source / ("build-release-" + edition.name);
    const fs::path deb = build / FW_TRY(package_file_name(edition, version_text));
    fs::remove(deb);
    // Warnings are errors in a release as in CI, which also lets a compiler cache share CI's
    // objects.
    const fw::Result<void> built = [&]() -> fw::Result<void> {
        FW_TRY(
            run_program({"cmake", "-G", "Ninja", "-S", source.string(), "-B", build.string(),
                         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVARA_WERROR=ON",
                         "-DVARA_EDITION=" + edition.name, "-DVARA_E2E=OFF",
                         "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON",
                         "-DVARA_RELEASE_NOTES=" + fs::absolute(options.at("--notes")).string(),
                         "-DVARA_RELEASE_HISTORY=" + (history ? history->string() : std::string()),
                         "-DVARA_RELEASE_TIME=" + now.substr(11)}));
        FW_TRY(run_program({"cmake", "--build", build.string(), "--target", "vara-program"}));
        FW_TRY(run_program({"sh", "-c", "cd \"$1\" && cpack -G DEB", "sh", build.string()}));
        return fw::ok();
    }();
    if (!built) {
        (void)write_text(edition.file, original);
        return fw::error("the build failed: " + built.error());
    }
    return deb;
}

// A failure to reach a server over TLS, with the way past a private CA when none was given.
std::string with_ca_hint(const std::string& error,
                         const std::map<std::string, std::string>& options) {
    if (options.contains("--ca-file") ||
        (error.find("certificate") == std::string::npos && error.find("SSL") == std::string::npos))
        return error;
    return error +
           " (for a server whose certificate comes from a private CA, give that CA's bundle with "
           "--ca-file FILE)";
}

// Where a release goes besides its output folder: a channel of the maker's apt repository.
struct RepositoryTarget {
    release::Repository repository;
    release::Channel channel;
    int phased;
};

fw::Result<std::optional<RepositoryTarget>> repository_target(
    const Edition& edition, const std::map<std::string, std::string>& options) {
    if (!options.contains("--repo")) {
        for (const char* option : {"--apt-key", "--channel", "--phased"})
            if (options.contains(option))
                return fw::error(std::string(option) + " goes with --repo");
        return std::optional<RepositoryTarget>();
    }
    if (!options.contains("--apt-key")) return fw::error("--apt-key is required with --repo");
    if (edition.apt_keyring.empty())
        return fw::error(edition.file.string() +
                         ": /plugins/updater/apt/keyring is missing: installed copies would trust "
                         "no repository");
    // Parsed before the value is built: an early return from inside its braces would skip the
    // destructors of the members already made.
    const release::Channel channel = FW_TRY(
        release::parse_channel(options.contains("--channel") ? options.at("--channel") : "stable"));
    const int phased = options.contains("--phased")
                           ? FW_TRY(release::parse_percentage(options.at("--phased")))
                           : 100;
    return std::optional<RepositoryTarget>(
        RepositoryTarget{{fs::absolute(options.at("--repo")), edition.product,
                          fs::absolute(options.at("--apt-key")), edition.apt_keyring},
                         channel,
                         phased});
}

// The public key that installed copies check this release with: the edition's, or, for the
// release that hands a new key over, the previous one (`--rotate-from`).
struct InstalledKey {
    std::string pubkey;   // base64 of the public key file, as the edition carries it
    std::string holders;  // who holds it, for the refusal
};

fw::Result<InstalledKey> installed_key_of(const Edition& edition,
                                          const std::map<std::string, std::string>& options) {
    if (!options.contains("--rotate-from"))
        return InstalledKey{edition.pubkey, "installed copies that hold the edition's key"};
    const std::string text = FW_TRY(read_text(options.at("--rotate-from")));
    if (!updater::parse_minisign_public_key(text))
        return fw::error(options.at("--rotate-from") + " is not a Minisign public key");
    return InstalledKey{updater::encode_base64(text),
                        "installed copies that hold the key of " + options.at("--rotate-from")};
}

fw::Result<void> verify_as_installed(std::span<const std::uint8_t> bytes,
                                     const std::string& signature, const InstalledKey& key,
                                     const std::map<std::string, std::string>& options) {
    const fw::Result<void> verified = updater::verify_minisign(bytes, signature, key.pubkey);
    if (verified) return fw::ok();
    std::string why = key.holders + " would refuse this release: " + verified.error();
    // The edition names a new key and the copies in the field hold the old one, which signed this.
    if (!options.contains("--rotate-from") &&
        verified.error().starts_with("The signature was made with another key"))
        why +=
            " If the edition's pubkey is a new key and installed copies hold the one you sign "
            "with, cut this release with --rotate-from OLD.pub";
    return fw::error(why);
}

// Signs a few bytes with the key before anything long starts: a wrong key file, a wrong password or
// a key that installed copies do not hold is found now, not after the build.
fw::Result<void> check_signing_key(const SigningKey& key, const InstalledKey& installed,
                                   const fs::path& folder,
                                   const std::map<std::string, std::string>& options) {
    const fs::path probe = folder / "key-check";
    const std::string probe_text = "vara-release key check\n";
    FW_TRY(write_text(probe, probe_text));
    const std::string signature =
        updater::encode_base64(FW_TRY(sign_file(key, probe, "vara-release key check")));
    return verify_as_installed(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(probe_text.data()),
                                      probe_text.size()),
        signature, installed, options);
}

// A package that dpkg cannot unpack would reach every copy and fail at its install. dpkg-deb's
// first line says why, naming the file as `shown` (the private copy's name means nothing to the
// maker).
fw::Result<void> check_package_unpacks(const fs::path& deb, const std::string& shown) {
    const ProgramRun listed =
        FW_TRY(run_with_input({"dpkg-deb", "--contents", "--", deb.string()}, ""));
    if (listed.succeeded) return fw::ok();
    std::string why = listed.errors.substr(0, listed.errors.find('\n'));
    for (std::size_t at = 0; (at = why.find(deb.string(), at)) != std::string::npos;
         at += shown.size())
        why.replace(at, deb.string().size(), shown);
    return fw::error("the package does not unpack: " + why);
}

// `--out`, refused when it is a symbolic link (it is replaced, never followed) or a folder that
// holds anything.
fw::Result<fs::path> out_folder(const std::map<std::string, std::string>& options) {
    fs::path out = fs::absolute(options.at("--out")).lexically_normal();
    if (out.filename().empty()) out = out.parent_path();
    std::error_code error;
    const fs::file_status status = fs::symlink_status(out, error);
    if (fs::is_symlink(status)) return fw::error("--out " + out.string() + " is a symbolic link");
    if (fs::exists(status) && (!fs::is_directory(status) || !fs::is_empty(out, error)))
        return fw::error(out.string() + " exists and is not empty");
    return out;
}

// Writes the output folder whole: staged in a private folder beside it, then renamed into place,
// which replaces an empty folder and never follows a link put there meanwhile.
fw::Result<void> write_out_folder(const fs::path& out,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code ignored;
    fs::create_directories(out.parent_path(), ignored);
    PrivateFolder staging = FW_TRY(
        PrivateFolder::create(out.parent_path() / ("." + out.filename().string() + ".XXXXXX")));
    for (const auto& [name, bytes] : files) FW_TRY(write_text(staging.path() / name, bytes));
    if (::chmod(staging.path().c_str(), 0755) != 0)
        return fw::error("cannot open " + staging.path().string() +
                         " to others: " + std::strerror(errno));
    FW_TRY(out_folder({{"--out", out.string()}}));
    if (::rename(staging.path().c_str(), out.c_str()) != 0)
        return fw::error("cannot put the release at " + out.string() + ": " + std::strerror(errno));
    staging.keep();
    return fw::ok();
}

// Copies the package once into the private folder, checks that copy as installed copies will, signs
// it, and publishes the same bytes that were checked and signed. Nothing is written when a check
// fails.
fw::Result<void> publish_package(const Edition& edition, const fs::path& deb,
                                 const std::string& version_text, const std::string& notes,
                                 const std::string& base_url, const SigningKey& key,
                                 const PrivateFolder& folder, const fs::path& out,
                                 const std::optional<RepositoryTarget>& target,
                                 const std::map<std::string, std::string>& options) {
    const std::string package_bytes = FW_TRY(read_text(deb));
    const fs::path copy = folder.path() / "package.deb";
    FW_TRY(write_text(copy, package_bytes));
    FW_TRY(check_package_unpacks(copy, deb.string()));
    FW_TRY(updater::check_deb_is_release(copy, edition.package, version_text));

    const std::string signature =
        updater::encode_base64(FW_TRY(sign_file(key, copy, edition.product + " " + version_text)));
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(package_bytes.data()), package_bytes.size());
    FW_TRY(
        verify_as_installed(bytes, signature, FW_TRY(installed_key_of(edition, options)), options));

    const std::string deb_name = FW_TRY(package_file_name(edition, version_text));
    // In a repository the feed names the package in the pool, the same bytes that apt fetches.
    const std::string package_path =
        target ? release::pool_path(edition.package, deb_name) : deb_name;
    Json feed = {
        {"version", version_text},
        {"notes", notes},
        {"pub_date", utc_now("%Y-%m-%dT%H:%M:%SZ")},
        {"platforms",
         {{PLATFORM_KEY, {{"url", base_url + "/" + package_path}, {"signature", signature}}}}}};
    if (target && target->phased < 100) feed["rollout"] = target->phased;
    // The notes are the one text of the maker's that the feed carries; JSON holds only UTF-8.
    std::string feed_text;
    try {
        feed_text = feed.dump(2) + "\n";
    } catch (const Json::type_error&) {
        return fw::error("the notes are not UTF-8 text");
    }
    const fw::Result<updater::Manifest> parsed = updater::parse_manifest(feed_text);
    if (!parsed) return fw::error("the feed does not parse: " + parsed.error());
    const fw::Result<updater::PlatformEntry> entry =
        updater::choose_platform_entry(*parsed, updater::linux_target());
    if (!entry) return fw::error("the feed has no entry for installed copies: " + entry.error());

    FW_TRY(write_out_folder(out, {{deb_name, package_bytes}, {"latest.json", feed_text}}));
    const updater::MinisignSignature parsed_signature =
        FW_TRY(updater::parse_minisign_signature(FW_TRY(updater::decode_base64(signature))));
    std::cout << "release " << edition.product << " " << version_text << " in " << out.string()
              << ":\n"
              << "  " << deb_name << "  " << package_bytes.size() << " bytes, package "
              << edition.package << " " << version_text << ", signed with key "
              << updater::minisign_key_id_text(parsed_signature.key_id)
              << (options.contains("--rotate-from")
                      ? " (the previous key; the release carries the new one)\n"
                      : " (the edition's key)\n")
              << "  latest.json  version " << version_text << ", package at " << entry->url << "\n"
              << "upload both files as they are to " << base_url << "/ (latest.json last)\n";
    if (target) {
        FW_TRY(release::add_release(target->repository, target->channel, out / deb_name,
                                    package_path, FW_TRY(updater::debian_version(version_text)),
                                    target->phased, feed_text));
        const std::string channel = release::channel_name(target->channel);
        std::cout << "repository " << target->repository.root.string() << ", channel " << channel
                  << ":\n"
                  << "  " << package_path << "\n"
                  << "  dists/" << channel << "/main/binary-amd64/Packages, InRelease"
                  << (target->phased < 100 ? ", phased at " + std::to_string(target->phased) + "%"
                                           : "")
                  << "\n"
                  << "  " << channel << ".json\n"
                  << "upload the repository to " << base_url
                  << "/ in this order: pool/, then dists/" << channel << "/main/, then dists/"
                  << channel << "/Release, Release.gpg and InRelease, then " << channel
                  << ".json\n";
    }
    return fw::ok();
}

// One file of a package, read without unpacking it anywhere; `gunzip` for a compressed one.
fw::Result<std::string> package_file(const fs::path& deb, const std::string& member, bool gunzip) {
    const std::string script = std::string("{ dpkg-deb --fsys-tarfile \"$1\" | tar -xOf - \"$2\"") +
                               (gunzip ? " | gzip -dc" : "") + "; } 2>/dev/null";
    const fw::Result<std::string> text = updater::program_output(
        {"bash", "-o", "pipefail", "-c", script, "bash", deb.string(), member},
        updater::ProgramEnvironment::Callers);
    if (!text) return fw::error("its package holds no readable " + member.substr(2));
    return *text;
}

// The earlier releases, as the previous release's package lists them: its changelog whole, and the
// `<release>` elements of its AppStream file, each rebuilt from its version and date. Written into
// `folder`/history for the build. The package is the one the previous feed names, its identity
// checked; only this text is taken from it.
fw::Result<fs::path> keep_history(const Edition& edition, const updater::Manifest& previous,
                                  const fs::path& folder,
                                  const std::map<std::string, std::string>& options) {
    const auto refused = [&](const std::string& why) {
        return fw::error("cannot keep the history of the published " + previous.version_text +
                         ": " + why);
    };
    const updater::Transport transport = transport_of(options);
    const updater::PlatformEntry entry =
        FW_TRY(updater::choose_platform_entry(previous, updater::linux_target()));
    const fw::Result<updater::HttpResponse> response =
        updater::http_get(entry.url, updater::request_headers({}, "application/octet-stream"),
                          transport.max_package_bytes, transport);
    if (!response) return refused(with_ca_hint(response.error(), options));
    if (response->status < 200 || response->status > 299)
        return refused("its package answered with status " +
                       updater::status_text(response->status));
    const fs::path deb = folder / "previous.deb";
    FW_TRY(write_text(deb, std::string(response->body.begin(), response->body.end())));
    if (const fw::Result<void> unpacks = check_package_unpacks(deb, entry.url); !unpacks)
        return refused(unpacks.error());
    if (const fw::Result<void> identity =
            updater::check_deb_is_release(deb, edition.package, previous.version_text);
        !identity)
        return refused(identity.error());

    const fw::Result<std::string> changelog =
        package_file(deb, "./usr/share/doc/" + edition.package + "/changelog.gz", true);
    if (!changelog) return refused(changelog.error());
    const std::string identifier = edition.json.value("identifier", "");
    const fw::Result<std::string> metainfo =
        package_file(deb, "./usr/share/metainfo/" + identifier + ".metainfo.xml", false);
    if (!metainfo) return refused(metainfo.error());
    std::string releases;
    static const std::regex RELEASE(
        R"re(<release version="([0-9A-Za-z.+~-]+)" date="([0-9]{4}-[0-9]{2}-[0-9]{2})"\s*/>)re");
    for (auto it = std::sregex_iterator(metainfo->begin(), metainfo->end(), RELEASE);
         it != std::sregex_iterator(); ++it)
        releases +=
            "    <release version=\"" + (*it)[1].str() + "\" date=\"" + (*it)[2].str() + "\"/>\n";
    if (releases.empty()) return refused("its AppStream file lists no release");

    const fs::path history = folder / "history";
    fs::create_directories(history);
    FW_TRY(write_text(history / "changelog", *changelog));
    FW_TRY(write_text(history / "releases.xml", releases));
    return history;
}

// Cuts the release: refuses what installed copies would refuse before anything long starts or is
// written, builds the package from the tree (or takes `--package`, one already built at this
// version), signs it and writes the output folder.
fw::Result<void> build_release(const fs::path& source, const std::string& name,
                               const std::string& version_text,
                               const std::map<std::string, std::string>& options) {
    for (const char* required : {"--notes", "--base-url", "--key", "--out"})
        if (!options.contains(required)) return fw::error(std::string(required) + " is required");
    const fw::SemVer version = FW_TRY(release_version(version_text));
    const std::string notes = FW_TRY(read_text(options.at("--notes")));
    std::string base_url = options.at("--base-url");
    while (base_url.ends_with('/')) base_url.pop_back();
    if (!updater::is_secure_endpoint(base_url))
        return fw::error("the base URL " + base_url +
                         " is not https: installed copies download only over https");
    const fs::path out = FW_TRY(out_folder(options));
    const Edition edition = FW_TRY(read_edition(source, name));
    const std::optional<RepositoryTarget> target = FW_TRY(repository_target(edition, options));
    // Without a repository the feed is the one every installed copy reads: stable's.
    FW_TRY(release::check_channel_release(
        target ? target->channel : release::Channel::Stable, version,
        target ? FW_TRY(release::published_version(target->repository, target->channel,
                                                   edition.package))
               : std::nullopt));

    std::optional<updater::Manifest> previous;
    if (options.contains("--previous")) {
        fw::Result<updater::Manifest> fetched =
            fetch_manifest(options.at("--previous"), transport_of(options));
        if (!fetched) return fw::error(with_ca_hint(fetched.error(), options));
        if (!(fetched->version < version))
            return fw::error("the version " + version_text + " is not newer than the published " +
                             fetched->version_text + ": installed copies would not offer it");
        previous = std::move(*fetched);
    }

    const PrivateFolder folder = FW_TRY(private_temporary_folder());
    const SigningKey key = FW_TRY(open_signing_key(fs::absolute(options.at("--key"))));
    FW_TRY(
        check_signing_key(key, FW_TRY(installed_key_of(edition, options)), folder.path(), options));

    if (options.contains("--package"))
        return publish_package(edition, fs::absolute(options.at("--package")), version_text, notes,
                               base_url, key, folder, out, target, options);
    std::optional<fs::path> history;
    if (previous) history = FW_TRY(keep_history(edition, *previous, folder.path(), options));
    const std::string original = FW_TRY(read_text(edition.file));
    const fs::path deb = FW_TRY(build_package(source, edition, version_text, history, options));
    if (fw::Result<void> published = publish_package(edition, deb, version_text, notes, base_url,
                                                     key, folder, out, target, options);
        !published) {
        (void)write_text(edition.file, original);
        return published;
    }
    std::cout << "the edition file " << edition.file.string() << " now holds version "
              << version_text << ": commit it\n";
    return fw::ok();
}

// Raises (or lowers) the rollout of a channel's newest release, without a new build.
fw::Result<void> phase_release(const fs::path& source, const std::string& channel_text,
                               const std::string& percentage_text,
                               const std::map<std::string, std::string>& options) {
    for (const char* required : {"--edition", "--repo", "--apt-key"})
        if (!options.contains(required)) return fw::error(std::string(required) + " is required");
    const release::Channel channel = FW_TRY(release::parse_channel(channel_text));
    const int percentage = FW_TRY(release::parse_percentage(percentage_text));
    const Edition edition = FW_TRY(read_edition(source, options.at("--edition")));
    const std::optional<RepositoryTarget> target = FW_TRY(repository_target(edition, options));
    FW_TRY(release::set_phase(target->repository, channel, edition.package, percentage));
    std::cout << "channel " << channel_text << ": the newest " << edition.package << " now reaches "
              << percentage << "% of machines\nupload dists/" << channel_text
              << "/main/, then dists/" << channel_text
              << "/Release, Release.gpg and InRelease, then " << channel_text << ".json\n";
    return fw::ok();
}

// What an installed copy does with a published feed, step by step. `--pubkey` checks with that key
// instead of the edition's: the release that hands a new key over is checked with the old one.
fw::Result<void> check_release(const fs::path& source, const std::string& feed_url,
                               const std::map<std::string, std::string>& options) {
    const Edition edition = FW_TRY(read_edition(source, options.at("--edition")));
    updater::Config config;
    config.pubkey = edition.pubkey;
    config.product = edition.product;
    std::string key_name = "the edition's key";
    if (options.contains("--pubkey")) {
        const std::string text = FW_TRY(read_text(options.at("--pubkey")));
        if (!updater::parse_minisign_public_key(text))
            return fw::error(options.at("--pubkey") + " is not a Minisign public key");
        config.pubkey = updater::encode_base64(text);
        key_name = "the key of " + options.at("--pubkey");
    }
    const updater::Transport transport = transport_of(options);
    std::cout << "feed " << feed_url << ": ";
    const fw::Result<updater::Manifest> fetched = fetch_manifest(feed_url, transport);
    if (!fetched) return fw::error(with_ca_hint(fetched.error(), options));
    const updater::Manifest& manifest = *fetched;
    std::cout << "version " << manifest.version_text << "\n";
    const updater::PlatformEntry entry =
        FW_TRY(updater::choose_platform_entry(manifest, updater::linux_target()));
    std::cout << "package " << entry.url << ": ";
    updater::Update update;
    update.version = manifest.version_text;
    update.download_url = entry.url;
    update.signature = entry.signature;
    const fw::Result<std::vector<std::uint8_t>> downloaded =
        updater::download(update, config, transport);
    if (!downloaded) {
        std::string why = with_ca_hint(downloaded.error(), options);
        if (!options.contains("--pubkey") &&
            why.starts_with("The signature was made with another key"))
            why +=
                " A release that hands a new key over is checked with the key installed copies "
                "hold: "
                "--pubkey OLD.pub";
        return fw::error(why);
    }
    const std::vector<std::uint8_t>& bytes = *downloaded;
    std::cout << bytes.size() << " bytes, signature verified with " << key_name << "\n";
    std::cout << "identity: ";
    const PrivateFolder folder = FW_TRY(private_temporary_folder());
    const fs::path deb = folder.path() / "package.deb";
    FW_TRY(write_text(deb, std::string(bytes.begin(), bytes.end())));
    FW_TRY(check_package_unpacks(deb, entry.url));
    FW_TRY(updater::check_deb_is_release(deb, edition.package, manifest.version_text));
    std::cout << "package " << edition.package << " " << manifest.version_text
              << ", as the feed names it\ninstalled copies of " << edition.product
              << " accept this release\n";
    return fw::ok();
}

// Whether the arguments ask for a command's usage.
bool asks_for_help(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--help" || argument == "-h";
    });
}

// The project tree the edition files are read from: --source, else the one this tool was built
// from.
fs::path source_folder(const std::map<std::string, std::string>& options) {
    return fs::absolute(options.contains("--source") ? fs::path(options.at("--source"))
                                                     : fs::path(VARA_SOURCE_DIR));
}

}  // namespace

int main(int argc, char** argv) {
    // A program that does not read the password it is given closes the pipe; that is no failure.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string command = arguments.empty() ? std::string() : arguments[0];
    const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                        arguments.end());
    const std::map<std::string, std::string_view> usages = {{"keygen", KEYGEN_USAGE},
                                                            {"build", BUILD_USAGE},
                                                            {"phase", PHASE_USAGE},
                                                            {"check", CHECK_USAGE}};
    if (usages.contains(command) && asks_for_help(rest)) {
        std::cout << usages.at(command) << (command == "check" ? "" : PASSWORD_USAGE);
        return 0;
    }
    if (command == "keygen") return keygen(rest);
    fw::Result<void> done = fw::ok();
    if (command == "build" && arguments.size() >= 3) {
        fw::Result<std::map<std::string, std::string>> options =
            parse_options({arguments.begin() + 3, arguments.end()},
                          {"--notes", "--base-url", "--key", "--out", "--previous", "--build-dir",
                           "--source", "--rotate-from", "--package", "--ca-file", "--repo",
                           "--apt-key", "--channel", "--phased"});
        if (!options)
            done = std::move(options).take_error();
        else {
            done = build_release(source_folder(*options), arguments[1], arguments[2], *options);
        }
        if (!done) std::cerr << "vara-release: refused: " << done.error() << "\n";
        return done ? 0 : 1;
    }
    if (command == "phase" && arguments.size() >= 3) {
        fw::Result<std::map<std::string, std::string>> options =
            parse_options({arguments.begin() + 3, arguments.end()},
                          {"--edition", "--source", "--repo", "--apt-key"});
        if (!options)
            done = std::move(options).take_error();
        else {
            done = phase_release(source_folder(*options), arguments[1], arguments[2], *options);
        }
        if (!done) std::cerr << "vara-release: refused: " << done.error() << "\n";
        return done ? 0 : 1;
    }
    if (command == "check" && arguments.size() >= 2) {
        fw::Result<std::map<std::string, std::string>> options =
            parse_options({arguments.begin() + 2, arguments.end()},
                          {"--edition", "--pubkey", "--source", "--ca-file"});
        if (!options)
            done = std::move(options).take_error();
        else if (!options->contains("--edition"))
            done = fw::error("--edition is required");
        else {
            done = check_release(source_folder(*options), arguments[1], *options);
        }
        if (!done) std::cout << "\nvara-release: check failed: " << done.error() << "\n";
        return done ? 0 : 1;
    }
    const bool help = command == "--help" || command == "-h" || command == "help";
    (help ? std::cout : std::cerr)
        << KEYGEN_USAGE << BUILD_USAGE << PHASE_USAGE << CHECK_USAGE << PASSWORD_USAGE;
    return help ? 0 : 2;
}
