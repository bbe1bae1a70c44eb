// The maker's release command. It cuts a release of an edition from this tree and checks a published
// one with the shell's own feed parser, Minisign verifier, package identity check and transport, so
// that what it accepts is what every installed copy accepts.
//
//   vara-release keygen SECRET-KEY
//   vara-release build EDITION VERSION --notes FILE --base-url URL --key SECRET-KEY --out FOLDER
//                      [--previous FEED-URL] [--rotate-from OLD-PUBLIC-KEY] [--build-dir FOLDER] [--source FOLDER]
//                      [--package DEB] [--ca-file FILE]
//   vara-release check FEED-URL --edition EDITION [--source FOLDER] [--ca-file FILE]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "framework/ascii.h"
#include "framework/result.h"
#include "framework/semver.h"
#include "updater/config.h"
#include "updater/deb_identity.h"
#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/transport.h"
#include "updater/updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view USAGE =
    "usage: vara-release keygen SECRET-KEY\n"
    "       vara-release build EDITION VERSION --notes FILE --base-url URL --key SECRET-KEY --out FOLDER\n"
    "                          [--previous FEED-URL] [--rotate-from OLD-PUBLIC-KEY] [--build-dir FOLDER]\n"
    "                          [--source FOLDER] [--package DEB] [--ca-file FILE]\n"
    "       vara-release check FEED-URL --edition EDITION [--source FOLDER] [--ca-file FILE]\n";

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
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (const int spawned = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ); spawned != 0)
        return fw::error("could not run " + arguments[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fw::error(arguments[0] + " failed");
    return fw::ok();
}

// The options after the positional arguments: "--name value" pairs.
fw::Result<std::map<std::string, std::string>> parse_options(const std::vector<std::string>& arguments,
                                                              const std::vector<std::string>& known) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (std::find(known.begin(), known.end(), name) == known.end()) return fw::error("unknown option " + name);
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
};

fw::Result<Edition> read_edition(const fs::path& source, const std::string& name) {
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

fw::Result<updater::Manifest> fetch_manifest(const std::string& url, const updater::Transport& transport) {
    const updater::HttpResponse response = FW_TRY(updater::http_get(
        url, updater::request_headers({}, "application/json"), transport.max_manifest_bytes, transport));
    if (response.status < 200 || response.status > 299)
        return fw::error("the feed answered with status " + updater::status_text(response.status));
    return updater::parse_manifest(
        std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
}

int keygen(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        std::cerr << USAGE;
        return 2;
    }
    const fs::path secret = fs::absolute(arguments[0]);
    const fs::path pub = secret.string() + ".pub";
    for (const fs::path& path : {secret, pub}) {
        if (fs::exists(path)) {
            std::cerr << "vara-release: refused: " << path.string() << " exists; a key is never overwritten\n";
            return 1;
        }
    }
    // minisign asks for the password that encrypts the secret key.
    if (const fw::Result<void> made = run_program({"minisign", "-G", "-p", pub.string(), "-s", secret.string()}); !made) {
        std::cerr << "vara-release: keygen failed: " << made.error() << "\n";
        return 1;
    }
    const fw::Result<std::string> text = read_text(pub);
    if (!text || !updater::parse_minisign_public_key(*text)) {
        std::cerr << "vara-release: keygen failed: minisign wrote no usable public key\n";
        return 1;
    }
    std::cout << "secret key: " << secret.string() << " (keep it, and its password, off this tree)\n"
              << "public key: " << pub.string() << "\n"
              << "the edition's plugins.updater.pubkey:\n"
              << updater::encode_base64(*text) << "\n";
    return 0;
}

// The transport of every request: the shell's, trusting the system's CA store, or `--ca-file`
// (a staging server with a private CA).
updater::Transport transport_of(const std::map<std::string, std::string>& options) {
    updater::Transport transport;
    if (options.contains("--ca-file")) transport.ca_file = fs::absolute(options.at("--ca-file")).string();
    return transport;
}

// Debian orders a pre-release after its release (1.0.2-rc.1 > 1.0.2) and compares build parts that
// semantic versions ignore, so the two orders agree only on plain major.minor.patch versions.
fw::Result<fw::SemVer> release_version(const std::string& text) {
    fw::SemVer version = FW_TRY(fw::SemVer::parse(text));
    if (!version.pre.empty() || !version.build.empty())
        return fw::error("the version " + text +
                         " has a pre-release or build part, which Debian orders otherwise than installed "
                         "copies do: use major.minor.patch");
    return version;
}

// The package of the release built from the tree: the version (and release date) written into the
// edition file, which the project, the package, its AppStream release and its changelog take from
// there, then the program and its package built. The edition file is put back when the build fails.
fw::Result<fs::path> build_package(const fs::path& source, const Edition& edition, const std::string& version_text,
                                   const std::map<std::string, std::string>& options) {
    const std::string original = FW_TRY(read_text(edition.file));
    Json edited = edition.json;
    edited["version"] = version_text;
    edited["bundle"]["releaseDate"] = utc_now("%Y-%m-%d");
    FW_TRY(write_text(edition.file, edited.dump(2) + "\n"));

    const fs::path build = options.contains("--build-dir") ? fs::absolute(options.at("--build-dir"))
                                                           : source / ("build-release-" + edition.name);
    // The file that cpack names after the package, its version and the machine's architecture.
    const fs::path deb = build / (edition.package + "_" + version_text + "_" +
                                  FW_TRY(updater::machine_architecture()) + ".deb");
    fs::remove(deb);
    // Warnings are errors in a release as in CI, which also lets a compiler cache share CI's objects.
    const fw::Result<void> built = [&]() -> fw::Result<void> {
        FW_TRY(run_program({"cmake", "-G", "Ninja", "-S", source.string(), "-B", build.string(),
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVARA_WERROR=ON", "-DVARA_EDITION=" + edition.name,
                            "-DVARA_E2E=OFF", "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON",
                            "-DVARA_RELEASE_NOTES=" + fs::absolute(options.at("--notes")).string()}));
        FW_TRY(run_program(
            {"cmake", "--build", build.string(), "--target", fw::ascii_lower(edition.product)}));
        FW_TRY(run_program({"sh", "-c", "cd \"$1\" && cpack -G DEB", "sh", build.string()}));
        return fw::ok();
    }();
    if (!built) {
        (void)write_text(edition.file, original);
        return fw::error("the build failed: " + built.error());
    }
    return deb;
}

// Signs the package, makes every check an installed copy makes, then writes the output folder.
// Nothing is written when a check fails.
fw::Result<void> publish_package(const Edition& edition, const fs::path& deb, const std::string& version_text,
                                 const std::string& notes, const std::string& base_url,
                                 const std::map<std::string, std::string>& options) {
    const fs::path out = fs::absolute(options.at("--out"));
    char folder[] = "/tmp/vara-release-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return fw::error(std::string("no temporary folder: ") + std::strerror(errno));
    const fs::path signature_file = fs::path(folder) / "package.minisig";
    const fw::Result<void> signed_package =
        run_program({"minisign", "-S", "-s", fs::absolute(options.at("--key")).string(), "-m", deb.string(), "-x",
                     signature_file.string(), "-t", edition.product + " " + version_text});
    fw::Result<std::string> signature_text = read_text(signature_file);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!signed_package) return fw::error("signing failed: " + signed_package.error());

    const std::string package_bytes = FW_TRY(read_text(deb));
    const std::string signature = updater::encode_base64(FW_TRY(std::move(signature_text)));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package_bytes.data()),
                                              package_bytes.size());
    // Installed copies check with the key they were built with: the edition's, or, for the release
    // that hands a new key over, the previous one.
    std::string installed_key = edition.pubkey;
    if (options.contains("--rotate-from"))
        installed_key = updater::encode_base64(FW_TRY(read_text(options.at("--rotate-from"))));
    if (const fw::Result<void> verified = updater::verify_minisign(bytes, signature, installed_key); !verified)
        return fw::error("every installed copy would refuse this release: " + verified.error());
    FW_TRY(updater::check_deb_is_release(deb, edition.package, version_text));

    const std::string deb_name =
        edition.package + "_" + version_text + "_" + FW_TRY(updater::machine_architecture()) + ".deb";
    const Json feed = {{"version", version_text},
                       {"notes", notes},
                       {"pub_date", utc_now("%Y-%m-%dT%H:%M:%SZ")},
                       {"platforms", {{PLATFORM_KEY, {{"url", base_url + "/" + deb_name}, {"signature", signature}}}}}};
    // The notes are the one text of the maker's that the feed carries; JSON holds only UTF-8.
    std::string feed_text;
    try {
        feed_text = feed.dump(2) + "\n";
    } catch (const Json::type_error&) {
        return fw::error("the notes are not UTF-8 text");
    }
    const fw::Result<updater::Manifest> parsed = updater::parse_manifest(feed_text);
    if (!parsed) return fw::error("the feed does not parse: " + parsed.error());
    const fw::Result<updater::PlatformEntry> entry = updater::choose_platform_entry(*parsed, updater::linux_target());
    if (!entry) return fw::error("the feed has no entry for installed copies: " + entry.error());

    fs::create_directories(out);
    fs::copy_file(deb, out / deb_name, fs::copy_options::overwrite_existing);
    FW_TRY(write_text(out / "latest.json", feed_text));
    const updater::MinisignSignature parsed_signature =
        FW_TRY(updater::parse_minisign_signature(FW_TRY(updater::decode_base64(signature))));
    std::cout << "release " << edition.product << " " << version_text << " in " << out.string() << ":\n"
              << "  " << deb_name << "  " << package_bytes.size() << " bytes, package " << edition.package << " "
              << version_text << ", signed with key " << updater::minisign_key_id_text(parsed_signature.key_id)
              << (options.contains("--rotate-from") ? " (the previous key; the release carries the new one)\n"
                                                    : " (the edition's key)\n")
              << "  latest.json  version " << version_text << ", package at " << entry->url << "\n"
              << "upload both files as they are to " << base_url << "/ (latest.json last)\n";
    return fw::ok();
}

// Cuts the release: refuses what installed copies would refuse before anything is written, builds
// the package from the tree (or takes `--package`, one already built at this version), signs it and
// writes the output folder.
fw::Result<void> build_release(const fs::path& source, const std::string& name, const std::string& version_text,
                               const std::map<std::string, std::string>& options) {
    for (const char* required : {"--notes", "--base-url", "--key", "--out"})
        if (!options.contains(required)) return fw::error(std::string(required) + " is required");
    const fw::SemVer version = FW_TRY(release_version(version_text));
    const std::string notes = FW_TRY(read_text(options.at("--notes")));
    std::string base_url = options.at("--base-url");
    while (base_url.ends_with('/')) base_url.pop_back();
    if (!updater::is_secure_endpoint(base_url))
        return fw::error("the base URL " + base_url + " is not https: installed copies download only over https");
    const fs::path out = fs::absolute(options.at("--out"));
    if (fs::exists(out) && !fs::is_empty(out)) return fw::error(out.string() + " exists and is not empty");
    const Edition edition = FW_TRY(read_edition(source, name));

    if (options.contains("--previous")) {
        const updater::Manifest previous = FW_TRY(fetch_manifest(options.at("--previous"), transport_of(options)));
        if (!(previous.version < version))
            return fw::error("the version " + version_text + " is not newer than the published " +
                             previous.version_text + ": installed copies would not offer it");
    }

    if (options.contains("--package"))
        return publish_package(edition, fs::absolute(options.at("--package")), version_text, notes, base_url, options);
    const std::string original = FW_TRY(read_text(edition.file));
    const fs::path deb = FW_TRY(build_package(source, edition, version_text, options));
    if (fw::Result<void> published = publish_package(edition, deb, version_text, notes, base_url, options);
        !published) {
        (void)write_text(edition.file, original);
        return published;
    }
    std::cout << "the edition file " << edition.file.string() << " now holds version " << version_text
              << ": commit it\n";
    return fw::ok();
}

// What an installed copy does with a published feed, step by step.
fw::Result<void> check_release(const fs::path& source, const std::string& feed_url,
                               const std::map<std::string, std::string>& options) {
    const Edition edition = FW_TRY(read_edition(source, options.at("--edition")));
    const updater::Transport transport = transport_of(options);
    std::cout << "feed " << feed_url << ": ";
    const updater::Manifest manifest = FW_TRY(fetch_manifest(feed_url, transport));
    std::cout << "version " << manifest.version_text << "\n";
    const updater::PlatformEntry entry = FW_TRY(updater::choose_platform_entry(manifest, updater::linux_target()));
    std::cout << "package " << entry.url << ": ";
    updater::Config config;
    config.pubkey = edition.pubkey;
    updater::Update update;
    update.version = manifest.version_text;
    update.download_url = entry.url;
    update.signature = entry.signature;
    const std::vector<std::uint8_t> bytes = FW_TRY(updater::download(update, config, transport));
    std::cout << bytes.size() << " bytes, signature verified with the edition's key\n";
    std::cout << "identity: ";
    char folder[] = "/tmp/vara-release-check-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return fw::error(std::string("no temporary folder: ") + std::strerror(errno));
    const fs::path deb = fs::path(folder) / "package.deb";
    fw::Result<void> identity = write_text(deb, std::string(bytes.begin(), bytes.end()));
    if (identity) identity = updater::check_deb_is_release(deb, edition.package, manifest.version_text);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    FW_TRY(identity);
    std::cout << "package " << edition.package << " " << manifest.version_text
              << ", as the feed names it\ninstalled copies of " << edition.product << " accept this release\n";
    return fw::ok();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << USAGE;
        return 2;
    }
    const std::string& command = arguments[0];
    if (command == "keygen") return keygen({arguments.begin() + 1, arguments.end()});
    fw::Result<void> done = fw::ok();
    if (command == "build" && arguments.size() >= 3) {
        fw::Result<std::map<std::string, std::string>> options = parse_options(
            {arguments.begin() + 3, arguments.end()},
            {"--notes", "--base-url", "--key", "--out", "--previous", "--build-dir", "--source", "--rotate-from",
             "--package", "--ca-file"});
        if (!options) done = std::move(options).take_error();
        else {
            const fs::path source = options->contains("--source") ? fs::path(options->at("--source")) : fs::path(VARA_SOURCE_DIR);
            done = build_release(fs::absolute(source), arguments[1], arguments[2], *options);
        }
        if (!done) std::cerr << "vara-release: refused: " << done.error() << "\n";
        return done ? 0 : 1;
    }
    if (command == "check" && arguments.size() >= 2) {
        fw::Result<std::map<std::string, std::string>> options =
            parse_options({arguments.begin() + 2, arguments.end()}, {"--edition", "--source", "--ca-file"});
        if (!options) done = std::move(options).take_error();
        else if (!options->contains("--edition")) done = fw::error("--edition is required");
        else {
            const fs::path source = options->contains("--source") ? fs::path(options->at("--source")) : fs::path(VARA_SOURCE_DIR);
            done = check_release(fs::absolute(source), arguments[1], *options);
        }
        if (!done) std::cout << "\nvara-release: check failed: " << done.error() << "\n";
        return done ? 0 : 1;
    }
    std::cerr << USAGE;
    return 2;
}
