#pragma once

// Signed packages for the update tests: bytes signed at run time with the updater's test key, and
// small Debian packages built with dpkg-deb.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/minisign_fixtures.h"
#include "support/test_folder.h"

namespace update_test {

using Bytes = std::vector<std::uint8_t>;

inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The base64 text of a Minisign signature of `bytes` by the fixture key `key` ("key1" or "key2")
// with the trusted comment `comment`, as a feed carries it.
inline std::string sign(const Bytes& bytes, const std::string& key = "key1",
                        const std::string& comment = "update test") {
    test_support::TestFolder dir;
    const std::filesystem::path data = dir.path() / "data";
    write_file(data, std::string(bytes.begin(), bytes.end()));
    run("minisign -S -s '" + updater_test::fixture_path(key + ".key") + "' -m '" + data.string() +
        "' -x '" + (dir.path() / "data.minisig").string() + "' -t '" + comment + "'");
    const Bytes signature = read_file(dir.path() / "data.minisig");
    return updater_test::base64(std::string(signature.begin(), signature.end()));
}

// A Debian package named `name` at `version` for `architecture` that installs
// usr/share/<name>/VERSION and depends on `depends` (a Depends field's value; empty for none).
inline Bytes make_deb(const std::string& name, const std::string& version,
                      const std::string& depends = "", const std::string& architecture = "all") {
    test_support::TestFolder dir;
    const std::filesystem::path tree = dir.path() / "tree";
    std::filesystem::create_directories(tree / "DEBIAN");
    std::filesystem::create_directories(tree / "usr/share" / name);
    write_file(tree / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                            "\nArchitecture: " + architecture +
                                            "\nMaintainer: Vara tests <tests@example.com>\n"
                                            "Description: package of the update tests\n" +
                                            (depends.empty() ? "" : "Depends: " + depends + "\n"));
    write_file(tree / "usr/share" / name / "VERSION", version + "\n");
    run("dpkg-deb --root-owner-group --build '" + tree.string() + "' '" +
        (dir.path() / "out.deb").string() + "'");
    return read_file(dir.path() / "out.deb");
}

// An empty dpkg database under `root`, for installs that leave the system's own alone.
inline void make_dpkg_root(const std::filesystem::path& root) {
    const std::filesystem::path admin = root / "var/lib/dpkg";
    std::filesystem::create_directories(admin / "info");
    std::filesystem::create_directories(admin / "updates");
    write_file(admin / "status", "");
    write_file(admin / "available", "");
}

// The dpkg options that install into the private root made by make_dpkg_root.
inline std::vector<std::string> private_dpkg_options(const std::filesystem::path& root) {
    return {"--root=" + root.string(), "--log=" + (root / "dpkg.log").string(), "--force-not-root",
            "--force-script-chrootless"};
}

// The installed version of `name` in the private root, or an empty text.
inline std::string installed_version(const std::filesystem::path& root, const std::string& name) {
    test_support::TestFolder dir;
    const std::filesystem::path out = dir.path() / "out";
    const std::string command = "dpkg-query --admindir='" + (root / "var/lib/dpkg").string() +
                                "' -W -f='${Status} ${Version}' " + name + " > '" + out.string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const Bytes text = read_file(out);
    return std::string(text.begin(), text.end());
}

}  // namespace update_test
