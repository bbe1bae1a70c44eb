#pragma once

// What the machine's administrator decides about updates, in /etc/<identifier>/policy.json:
//   {"updates": "install" | "notify" | "off", "channel": "stable" | "beta"}
// "install" (the default) downloads and installs as usual, "notify" only tells the user that a
// release is available, "off" never asks the feed. The file is read once, at start, and only when
// root owns it and nobody else may write it; anything else is refused with one line and the
// defaults apply.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace shell {

enum class UpdatesPolicy { Install, Notify, Off };
enum class UpdateChannel { Stable, Beta };

struct AdminPolicy {
    UpdatesPolicy updates = UpdatesPolicy::Install;
    UpdateChannel channel = UpdateChannel::Stable;
    bool operator==(const AdminPolicy&) const = default;
};

// The policy that a file's text gives; the error says what is wrong in it.
fw::Result<AdminPolicy> parse_admin_policy(std::string_view text);

// The file's owner and mode as read from the open file.
struct PolicyFileFacts {
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0;
};

// Whether a file with these facts may set the policy: owned by root, writable by no one else (its
// group may write it only when that group is root's). The error says why not.
fw::Result<void> check_policy_file(const PolicyFileFacts& facts);

struct PolicyReading {
    AdminPolicy policy;
    // The one line that says why the file was refused; none when it was read or is absent.
    std::optional<std::string> refusal;
};

// Reads the policy at `file`: the defaults without a file, the file's policy when it may set one.
PolicyReading read_admin_policy(const std::filesystem::path& file);

// Where the administrator's policy of the edition `identifier` lies.
std::filesystem::path admin_policy_file(std::string_view identifier);

// "stable" or "beta".
std::string_view channel_name(UpdateChannel channel);

}  // namespace shell
