#pragma once

// The maker's apt repository, beside the feeds: the same signed package in pool/, one suite per
// channel (dists/<channel>/main/binary-amd64/Packages with its compressed forms, Release,
// Release.gpg and InRelease signed with the maker's OpenPGP repository key), and the channel's feed
// <channel>.json at the repository's root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/semver.h"

namespace release {

enum class Channel { Stable, Beta };

fw::Result<Channel> parse_channel(std::string_view name);
std::string channel_name(Channel channel);

// What a channel takes: a version newer than the newest it has, in semantic order (the feed's) and
// in Debian's order of their package versions (apt's); stable takes no pre-release.
fw::Result<void> check_channel_release(Channel channel, const fw::SemVer& version,
                                       const std::optional<fw::SemVer>& published);

// A rollout percentage: a whole number from 0 to 100.
fw::Result<int> parse_percentage(std::string_view text);

// The stanzas of a Packages index, each without its separating blank line, and back.
std::vector<std::string> packages_stanzas(std::string_view index);
std::string packages_index(const std::vector<std::string>& stanzas);
// A field's value (its first line), when the stanza has it.
std::optional<std::string> stanza_field(std::string_view stanza, std::string_view name);
// The stanza with the field set to `value` (added at its end, replacing any earlier one with its
// continuation lines), or removed when `value` is empty.
std::string with_field(std::string_view stanza, std::string_view name,
                       const std::optional<std::string>& value);

// Where a package file lies in the pool: pool/main/<first letter>/<package>/<file>, as Debian lays
// it out ("lib" packages by their first four letters).
std::string pool_path(std::string_view package, std::string_view file);

struct Repository {
    std::filesystem::path root;
    std::string origin;         // the product's name, as Origin and Label of each suite
    std::filesystem::path key;  // the maker's secret repository key, as `keygen --apt` exported it
    std::string keyring;  // base64 of the edition's keyring: what installed copies verify with
};

// The newest version of `package` in the channel's index, none when the channel has none yet.
fw::Result<std::optional<fw::SemVer>> published_version(const Repository& repository,
                                                        Channel channel,
                                                        const std::string& package);

// Adds a signed package to the channel: the pool first, then the indexes, then the signed Release
// files (InRelease last), then the channel's feed. `phased` below 100 writes
// Phased-Update-Percentage into the new version's stanza. `package_version` is the package's Debian
// version.
fw::Result<void> add_release(const Repository& repository, Channel channel,
                             const std::filesystem::path& deb, const std::string& pool_file,
                             const std::string& package_version, int phased,
                             const std::string& feed_text);

// Sets the rollout of the channel's newest version to `percentage`, in its stanza and its feed, and
// signs the suite again.
fw::Result<void> set_phase(const Repository& repository, Channel channel,
                           const std::string& package, int percentage);

// Makes an OpenPGP signing key with gpg (which asks for its password), writes the secret key to
// `secret` and the public keyring to `secret`.gpg, and returns the keyring's base64 for the
// edition.
fw::Result<std::string> make_repository_key(const std::filesystem::path& secret,
                                            const std::string& user_id);

}  // namespace release
