/*
 * Maintains a signed apt repository on disk, with one suite and one JSON feed for each of two
 * channels, by running apt-ftparchive, gpg and the compressors as child programs. The published
 * Packages index is the only record of what a channel holds: it is read back as stanzas, edited as
 * text and written out whole. add_release and set_phase both follow that path, through read_index
 * and with_field to publish_suite, and touch the feed only after the suite is in place.
 * add_release does not compare versions itself, so a caller wanting that runs published_version
 * and check_channel_release first. make_repository_key stands apart and creates the key pair used
 * for signing.
 */
#include "apt_repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "updater/deb_version.h"
#include "updater/minisign.h"
#include "updater/program_output.h"

namespace release {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Names the index folder and also fills the Architectures field of Release, so the two cannot
// disagree.
constexpr std::string_view ARCHITECTURE = "amd64";

// Reads in binary so that packages and keyrings keep their exact bytes. An empty file gives an
// empty string, not an error.
fw::Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fw::error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes beside the target and renames over it, so a reader of the published tree sees the old
// file or the new one, never a part.
fw::Result<void> replace_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // The temporary file sits in the same folder as the target, hence on the same filesystem,
    // which rename needs to swap the file in one step.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        // A stream that failed to open or to write stays in its failed state, so this one test
        // after the flush covers all three steps. The enclosing block then closes the file before
        // the rename.
        if (!out.flush()) return fw::error("cannot write " + temporary.string());
    }
    std::error_code failed;
    fs::rename(temporary, path, failed);
    if (failed) return fw::error("cannot write " + path.string() + ": " + failed.message());
    return fw::ok();
}

// Runs a shell script inside the folder and gives back what it printed. The folder travels as $0
// and the arguments as $1, $2 and so on, so spaces or quotes in them are never parsed as shell
// code; only the script text itself is, and it must quote its parameters. If the cd fails, &&
// keeps the script from running elsewhere.
fw::Result<std::string> shell_output(const fs::path& folder, const std::string& script,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"sh", "-c", "cd \"$0\" && " + script, folder.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return updater::program_output(command, updater::ProgramEnvironment::Callers);
}

fs::path suite_folder(const Repository& repository, Channel channel) {
    return repository.root / "dists" / channel_name(channel);
}

// For stable this gives dists/stable/main/binary-amd64/Packages under the root. publish_suite
// builds the same tail on its own for the staging folder, so a change of layout has to be made in
// both.
fs::path index_file(const Repository& repository, Channel channel) {
    return suite_folder(repository, channel) / "main" / ("binary-" + std::string(ARCHITECTURE)) /
           "Packages";
}

// The feed lies at the root, outside dists, as stable.json or beta.json, so replacing a suite
// never touches it.
fs::path feed_file(const Repository& repository, Channel channel) {
    return repository.root / (channel_name(channel) + ".json");
}

// A channel without an index counts as empty, which lets the first release go through the same
// code as later ones. An index that exists but cannot be opened is still an error.
fw::Result<std::vector<std::string>> read_index(const Repository& repository, Channel channel) {
    const fs::path index = index_file(repository, channel);
    if (!fs::exists(index)) return std::vector<std::string>{};
    return packages_stanzas(FW_TRY(read_file(index)));
}

// A GnuPG home of its own for one signing, holding the maker's key; removed with its agent.
class SigningHome {
  public:
    static fw::Result<SigningHome> create(const fs::path& key) {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal. The folder it makes is open to its owner only.
        char folder[] = "/tmp/vara-release-gpg-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return fw::error(std::string("no temporary folder: ") + std::strerror(errno));
        // The object takes over the folder before the import runs, so a failed import still
        // removes it through the destructor.
        SigningHome home(folder);
        FW_TRY(home.gpg({"--batch", "--quiet", "--import", fs::absolute(key).string()}));
        return home;
    }
    // Empties the source's path, which is how the destructor knows that a moved-from object owns
    // nothing. Without this the folder would be deleted while the new owner still uses it.
    SigningHome(SigningHome&& other) noexcept : m_folder(std::exchange(other.m_folder, {})) {}
    SigningHome(const SigningHome&) = delete;
    SigningHome& operator=(const SigningHome&) = delete;
    SigningHome& operator=(SigningHome&&) = delete;
    // The agent is stopped while the folder still exists, because gpgconf finds it through that
    // home. Errors are dropped, as a destructor has no one to report them to.
    ~SigningHome() {
        if (m_folder.empty()) return;
        (void)updater::program_output(
            {"gpgconf", "--homedir", m_folder.string(), "--kill", "gpg-agent"},
            updater::ProgramEnvironment::Callers);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // gpg asks for the key's password, when it has one, on the maker's terminal.
    fw::Result<std::string> gpg(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"gpg", "--homedir", m_folder.string()});
        return updater::program_output(arguments, updater::ProgramEnvironment::Callers);
    }

  private:
    explicit SigningHome(fs::path folder) : m_folder(std::move(folder)) {}
    fs::path m_folder;
};

// Makes the channel's indexes and its signed Release files in a staging folder beside the suite,
// checks that the edition's keyring verifies the new InRelease (what apt on installed copies will
// check), and only then moves them into the suite: the indexes first, InRelease last. A failure
// leaves the published suite as it was.
fw::Result<void> publish_suite(const Repository& repository, Channel channel,
                               const std::vector<std::string>& stanzas) {
    const fs::path suite = suite_folder(repository, channel);
    // Being a sibling of the suite, the staging folder is on the same filesystem, so the final
    // moves are plain renames. Leftovers of an interrupted run are cleared first, or they could
    // end up hashed into Release.
    const fs::path staging = suite.string() + ".new";
    const fs::path index_folder = fs::path("main") / ("binary-" + std::string(ARCHITECTURE));
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    // The work runs in a lambda so that every early return from FW_TRY lands at the single check
    // below, which removes the staging folder. The signing home is also gone by the time the files
    // are moved.
    const fw::Result<void> made = [&]() -> fw::Result<void> {
        const fs::path index = staging / index_folder / "Packages";
        FW_TRY(replace_file(index, packages_index(stanzas)));
        // The n option leaves the file name and time out of the gzip header, so the same index
        // compresses to the same bytes. Both compressed copies must exist before Release is made,
        // since Release lists the hash of each.
        FW_TRY(replace_file(index.string() + ".gz",
                            FW_TRY(shell_output(index.parent_path(), "gzip -9nc Packages", {}))));
        FW_TRY(replace_file(index.string() + ".xz",
                            FW_TRY(shell_output(index.parent_path(), "xz -9c Packages", {}))));
        // The command runs in the staging folder on ".", so the listed paths are relative to the
        // suite, such as main/binary-amd64/Packages.gz. The pattern limits the list to the three
        // index files.
        FW_TRY(replace_file(
            staging / "Release",
            FW_TRY(shell_output(
                staging,
                "apt-ftparchive -o APT::FTPArchive::Release::Origin=\"$1\" -o "
                "APT::FTPArchive::Release::Label=\"$1\""
                " -o APT::FTPArchive::Release::Suite=\"$2\" -o "
                "APT::FTPArchive::Release::Codename=\"$2\""
                " -o APT::FTPArchive::Release::Components=main -o "
                "APT::FTPArchive::Release::Architectures=\"$3\""
                " -o 'APT::FTPArchive::Release::Patterns=Packages*' release .",
                {repository.origin, channel_name(channel), std::string(ARCHITECTURE)}))));

        const SigningHome home = FW_TRY(SigningHome::create(repository.key));
        const std::string release = (staging / "Release").string();
        // The same Release text is signed twice: Release.gpg holds a detached signature for it,
        // while InRelease carries the text and its signature in one file.
        FW_TRY(home.gpg({"--yes", "--quiet", "--armor", "--detach-sign", "--output",
                         (staging / "Release.gpg").string(), release}));
        FW_TRY(home.gpg({"--yes", "--quiet", "--clearsign", "--output",
                         (staging / "InRelease").string(), release}));

        char folder[] = "/tmp/vara-release-keyring-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return fw::error(std::string("no temporary folder: ") + std::strerror(errno));
        const fs::path keyring = fs::path(folder) / "edition-keyring.gpg";
        // gpgv accepts only signatures by keys in the keyring it is handed, so signing with a key
        // that does not belong to this edition is caught here, before anything is published.
        fw::Result<std::string> verified =
            replace_file(keyring, FW_TRY(updater::decode_base64(repository.keyring)))
                ? updater::program_output({"gpgv", "--quiet", "--keyring", keyring.string(),
                                           (staging / "InRelease").string()},
                                          updater::ProgramEnvironment::Callers)
                : fw::error("cannot write the edition's keyring");
        fs::remove_all(folder, ignored);
        if (!verified)
            return fw::error(
                "apt on every installed copy would refuse this repository: its InRelease does not "
                "verify with the edition's keyring (plugins.updater.apt.keyring)");
        return fw::ok();
    }();
    if (!made) {
        fs::remove_all(staging, ignored);
        return made;
    }
    for (const char* name : {"Packages", "Packages.gz", "Packages.xz"}) {
        fs::create_directories(suite / index_folder);
        fs::rename(staging / index_folder / name, suite / index_folder / name);
    }
    for (const char* name : {"Release", "Release.gpg", "InRelease"})
        fs::rename(staging / name, suite / name);
    fs::remove_all(staging, ignored);
    return fw::ok();
}

// The feed with its "rollout" set, or without one at 100.
fw::Result<std::string> feed_with_rollout(const std::string& feed_text, int percentage) {
    // With exceptions turned off, a parse failure comes back as a discarded value. The ordered
    // JSON type keeps the feed's other members in their existing order when it is written again.
    Json feed = Json::parse(feed_text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return fw::error("the channel's feed is not a JSON object");
    // At 30 the feed gets "rollout": 30, and at 0 it gets an explicit 0. At 100 the member is
    // erased, which does nothing if it was absent.
    if (percentage < 100)
        feed["rollout"] = percentage;
    else
        feed.erase("rollout");
    return feed.dump(2) + "\n";
}

// A file that cannot be read counts as different, so add_release refuses rather than assuming a
// match.
bool same_bytes(const fs::path& a, const fs::path& b) {
    const fw::Result<std::string> left = read_file(a);
    const fw::Result<std::string> right = read_file(b);
    return left && right && *left == *right;
}

}  // namespace

// Matches the exact lower-case names. channel_name is its inverse, and its results name the suite
// folder and the feed, so changing a name there moves what is published.
fw::Result<Channel> parse_channel(std::string_view name) {
    if (name == "stable") return Channel::Stable;
    if (name == "beta") return Channel::Beta;
    return fw::error("the channel \"" + std::string(name) + "\" is neither stable nor beta");
}

std::string channel_name(Channel channel) { return channel == Channel::Stable ? "stable" : "beta"; }

// A null published version means the channel has no release yet, and then only the checks on the
// version itself apply.
fw::Result<void> check_channel_release(Channel channel, const fw::SemVer& version,
                                       const std::optional<fw::SemVer>& published) {
    if (channel == Channel::Stable && !version.pre.empty())
        return fw::error("the version " + version.to_string() +
                         " is a pre-release, which is refused for stable: give it to beta");
    // Converted before the early return, so a version that has no Debian form is refused for the
    // first release too.
    const std::string packaged = FW_TRY(updater::debian_version(version));
    if (!published) return fw::ok();
    // Written as "not older", so publishing an equal version again is refused as well.
    if (!(*published < version))
        return fw::error("the version " + version.to_string() + " is not newer than " +
                         published->to_string() + ", the newest in " + channel_name(channel) +
                         ": installed copies would not take it");
    // Copies that read the feed compare semantic versions, apt compares Debian ones: the two
    // differ on words that run into numbers (rc10 comes before rc9 in the one, after it in the
    // other).
    const std::string newest = FW_TRY(updater::debian_version(*published));
    // With 1.0.0-rc10 published, 1.0.0-rc9 passes the semantic check above, because "rc9" sorts
    // after "rc10" as text, but Debian's order reads the numbers and this check refuses it.
    if (updater::compare_debian_versions(newest, packaged) != std::strong_ordering::less)
        return fw::error("the package version " + packaged + " is not newer than " + newest +
                         ", the newest in " + channel_name(channel) +
                         ", in Debian's order: apt would not take it (put a dot between the "
                         "words and the numbers of a pre-release, as in 1.0.3-beta.2)");
    return fw::ok();
}

fw::Result<int> parse_percentage(std::string_view text) {
    int value = -1;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test rejects trailing characters, so "50%" fails although 50 was parsed. "+5" fails
    // because from_chars takes no plus sign, "-1" fails on the range, and a number too large for
    // int sets the error code.
    if (text.empty() || failed != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 100)
        return fw::error("the percentage \"" + std::string(text) +
                         "\" is not a whole number from 0 to 100");
    return value;
}

// Splits an index at blank lines, counting lines of only spaces or tabs as blank. Several blank
// lines in a row produce no empty stanza, and each stanza ends in a newline even if the text did
// not, which packages_index relies on.
std::vector<std::string> packages_stanzas(std::string_view index) {
    std::vector<std::string> stanzas;
    std::string current;
    std::size_t start = 0;
    while (start < index.size()) {
        std::size_t end = index.find('\n', start);
        if (end == std::string_view::npos) end = index.size();
        const std::string_view line = index.substr(start, end - start);
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            if (!current.empty()) stanzas.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // stanza is gathered.
            current.clear();
        } else {
            current.append(line).push_back('\n');
        }
        start = end + 1;
    }
    if (!current.empty()) stanzas.push_back(std::move(current));
    return stanzas;
}

// The reverse of packages_stanzas: one newline between stanzas that already end in one makes the
// blank separator line.
std::string packages_index(const std::vector<std::string>& stanzas) {
    std::string index;
    for (const std::string& stanza : stanzas) {
        if (!index.empty()) index += '\n';
        index += stanza;
    }
    return index;
}

// Gives the first line of the first field with this name, without its leading blanks; continuation
// lines are not included. A field with no value gives an empty string, while a missing field gives
// nullopt.
std::optional<std::string> stanza_field(std::string_view stanza, std::string_view name) {
    std::size_t start = 0;
    while (start < stanza.size()) {
        std::size_t end = stanza.find('\n', start);
        if (end == std::string_view::npos) end = stanza.size();
        const std::string_view line = stanza.substr(start, end - start);
        const std::size_t colon = line.find(':');
        // Field names compare without regard to case, as in every Debian control file.
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            const std::string_view value = line.substr(colon + 1);
            const std::size_t first = value.find_first_not_of(" \t");
            return first == std::string_view::npos ? std::string()
                                                   : std::string(value.substr(first));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Removes every occurrence of the field and, if a value is given, appends it as the last line.
// Passing nullopt therefore just deletes the field, and setting one twice never duplicates it.
std::string with_field(std::string_view stanza, std::string_view name,
                       const std::optional<std::string>& value) {
    std::string out;
    bool skipping = false;
    std::size_t start = 0;
    while (start < stanza.size()) {
        std::size_t end = stanza.find('\n', start);
        if (end == std::string_view::npos) end = stanza.size();
        const std::string_view line = stanza.substr(start, end - start);
        start = end + 1;
        // A line that starts with a blank continues the field above it, so it has to go along with
        // a removed field or it would attach to the one before.
        if (skipping && (line.starts_with(' ') || line.starts_with('\t'))) continue;
        skipping = false;
        if (stanza_field(line, name)) {
            skipping = true;
            continue;
        }
        out.append(line).push_back('\n');
    }
    if (value) out.append(name).append(": ").append(*value).push_back('\n');
    return out;
}

// Follows Debian's pool layout: a package "foo" goes under pool/main/f/foo/, while "libfoo" goes
// under pool/main/libf/libfoo/. The name "lib" alone is too short for the longer prefix and goes
// under l.
std::string pool_path(std::string_view package, std::string_view file) {
    const std::string_view prefix = package.starts_with("lib") && package.size() > 3
                                        ? package.substr(0, 4)
                                        : package.substr(0, 1);
    return "pool/main/" + std::string(prefix) + "/" + std::string(package) + "/" +
           std::string(file);
}

// Finds the highest semantic version of the package whatever the order of the stanzas, or nullopt
// if the channel lists none. One version that cannot be converted back fails the whole call, since
// skipping it could report too old a release as the newest.
fw::Result<std::optional<fw::SemVer>> published_version(const Repository& repository,
                                                        Channel channel,
                                                        const std::string& package) {
    std::optional<fw::SemVer> newest;
    for (const std::string& stanza : FW_TRY(read_index(repository, channel))) {
        if (stanza_field(stanza, "Package") != package) continue;
        const fw::Result<fw::SemVer> version =
            updater::semver_of_debian(stanza_field(stanza, "Version").value_or(""));
        if (!version)
            return fw::error(index_file(repository, channel).string() + ": " + version.error());
        if (!newest || *newest < *version) newest = *version;
    }
    return newest;
}

fw::Result<void> add_release(const Repository& repository, Channel channel, const fs::path& deb,
                             const std::string& pool_file, const std::string& package_version,
                             int phased, const std::string& feed_text) {
    // A file once published under a name keeps its bytes: apt refuses a pool file whose hash
    // changed under an index it already read.
    const fs::path pooled = repository.root / pool_file;
    // Identical bytes are accepted, so the same release can be added again, for instance after a
    // failure in a later step.
    if (fs::exists(pooled) && !same_bytes(pooled, deb))
        return fw::error(pooled.string() +
                         " holds other bytes: a published package file is never replaced");
    if (!fs::exists(pooled)) FW_TRY(replace_file(pooled, FW_TRY(read_file(deb))));

    std::optional<std::string> added;
    // Runs from the repository root with a relative folder, so the Filename fields come out
    // relative to the root and can be compared with pool_file. The folder may hold older versions
    // too, hence the search for the one stanza.
    for (const std::string& stanza :
         packages_stanzas(FW_TRY(shell_output(repository.root, "apt-ftparchive packages \"$1\"",
                                              {fs::path(pool_file).parent_path()})))) {
        if (stanza_field(stanza, "Filename") == pool_file) added = stanza;
    }
    if (!added) return fw::error("apt-ftparchive did not index " + pool_file);
    // The version is read from the package itself, which stops a wrongly named or wrongly built
    // file from being listed under the expected version.
    if (stanza_field(*added, "Version") != package_version)
        return fw::error(pool_file + " is version " +
                         stanza_field(*added, "Version").value_or("(none)") + ", not " +
                         package_version);
    const std::string package = stanza_field(*added, "Package").value_or("");

    // The versions the channel had stay listed, fully rolled out; the new one comes last.
    std::vector<std::string> stanzas;
    for (std::string& stanza : FW_TRY(read_index(repository, channel))) {
        // A stanza with the same package and version is left out, so adding a release again
        // replaces its entry and does not list it twice.
        if (stanza_field(stanza, "Package") == package &&
            stanza_field(stanza, "Version") == package_version)
            continue;
        stanzas.push_back(with_field(stanza, "Phased-Update-Percentage", std::nullopt));
    }
    stanzas.push_back(
        with_field(*added, "Phased-Update-Percentage",
                   phased < 100 ? std::optional(std::to_string(phased)) : std::nullopt));
    FW_TRY(publish_suite(repository, channel, stanzas));
    // Comes after the suite, so the feed does not announce a release that the apt index lacks.
    return replace_file(feed_file(repository, channel), feed_text);
}

// Changes the percentage of the newest release only, in both the index and the feed. The other
// stanzas go through unchanged, but the suite is still rebuilt and signed again because the index
// hashes change.
fw::Result<void> set_phase(const Repository& repository, Channel channel,
                           const std::string& package, int percentage) {
    std::vector<std::string> stanzas = FW_TRY(read_index(repository, channel));
    const std::optional<fw::SemVer> newest =
        FW_TRY(published_version(repository, channel, package));
    if (!newest)
        return fw::error("the channel " + channel_name(channel) + " has no release of " + package);
    // The newest version is turned back into its Debian form, because the stanzas are matched on
    // the exact text of their Version field.
    const std::string packaged = FW_TRY(updater::debian_version(*newest));
    for (std::string& stanza : stanzas) {
        if (stanza_field(stanza, "Package") != package) continue;
        if (stanza_field(stanza, "Version") != packaged) continue;
        stanza =
            with_field(stanza, "Phased-Update-Percentage",
                       percentage < 100 ? std::optional(std::to_string(percentage)) : std::nullopt);
    }
    FW_TRY(publish_suite(repository, channel, stanzas));
    const fs::path feed = feed_file(repository, channel);
    return replace_file(feed, FW_TRY(feed_with_rollout(FW_TRY(read_file(feed)), percentage)));
}

// Creates the signing key in a throwaway GnuPG home, saves the armored secret key and the binary
// public keyring next to it, and returns that keyring as base64, the form publish_suite decodes
// from repository.keyring.
fw::Result<std::string> make_repository_key(const fs::path& secret, const std::string& user_id) {
    const fs::path keyring = secret.string() + ".gpg";
    // Both paths are checked before gpg starts, so an existing file of either kind stops the run
    // before a key is made.
    for (const fs::path& path : {secret, keyring})
        if (fs::exists(path))
            return fw::error(path.string() + " exists; a key is never overwritten");
    char folder[] = "/tmp/vara-release-gpg-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return fw::error(std::string("no temporary folder: ") + std::strerror(errno));
    const auto gpg = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"gpg", "--homedir", folder});
        return updater::program_output(arguments, updater::ProgramEnvironment::Callers);
    };
    // As in publish_suite, the lambda gathers the early returns so that the agent is stopped and
    // the folder with the secret key removed on success and failure alike.
    fw::Result<std::string> made = [&]() -> fw::Result<std::string> {
        // gpg asks for the password that protects the secret key.
        FW_TRY(gpg({"--quiet", "--quick-generate-key", user_id, "ed25519", "sign", "never"}));
        const std::string secret_text = FW_TRY(gpg({"--armor", "--export-secret-keys"}));
        const std::string keyring_bytes = FW_TRY(gpg({"--export"}));
        if (keyring_bytes.empty()) return fw::error("gpg exported no public key");
        // The umask makes replace_file create its temporary file with mode 0600, and the rename
        // keeps that mode, so the secret key is at no moment readable by others. The mask belongs
        // to the whole process, so it is restored before the result is checked and may return.
        const mode_t previous = ::umask(077);
        fw::Result<void> wrote = replace_file(secret, secret_text);
        ::umask(previous);
        FW_TRY(wrote);
        FW_TRY(replace_file(keyring, keyring_bytes));
        return updater::encode_base64(keyring_bytes);
    }();
    (void)updater::program_output({"gpgconf", "--homedir", folder, "--kill", "gpg-agent"},
                                  updater::ProgramEnvironment::Callers);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return made;
}

}  // namespace release
