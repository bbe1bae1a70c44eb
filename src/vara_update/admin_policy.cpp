/*
 * Reads the administrator's update policy from a JSON file under /etc. read_admin_policy opens the
 * file, checks its type, size, owner and mode on the open descriptor, and only then parses the
 * text. A policy counts as a whole or not at all: a failed check leaves the reading's policy
 * untouched and fills in a refusal message.
 */
#include "vara_update/admin_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/json.h"

namespace shell {

namespace {

// Policy files are a few lines; a larger one is not one.
constexpr std::size_t MAX_POLICY_BYTES = 64 * 1024;

}  // namespace

// Both keys are optional, and an empty object gives the default policy. An unknown key is an
// error, so a misspelling is reported: {"updates":"off","chanel":"beta"} is refused entirely,
// "updates" included.
fw::Result<AdminPolicy> parse_admin_policy(std::string_view text) {
    const fw::Json json = fw::Json::parse(text, nullptr, false);
    if (json.is_discarded()) return fw::error("it is not JSON");
    if (!json.is_object()) return fw::error("it is not a JSON object");
    AdminPolicy policy;
    for (const auto& [key, value] : json.items()) {
        // Null for a value that is not a string, which then falls through to the error of its key.
        const std::string* text_value =
            value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
        if (key == "updates") {
            if (text_value && *text_value == "install")
                policy.updates = UpdatesPolicy::Install;
            else if (text_value && *text_value == "notify")
                policy.updates = UpdatesPolicy::Notify;
            else if (text_value && *text_value == "off")
                policy.updates = UpdatesPolicy::Off;
            else
                return fw::error("\"updates\" must be \"install\", \"notify\" or \"off\"");
        } else if (key == "channel") {
            if (text_value && *text_value == "stable")
                policy.channel = UpdateChannel::Stable;
            else if (text_value && *text_value == "beta")
                policy.channel = UpdateChannel::Beta;
            else
                return fw::error("\"channel\" must be \"stable\" or \"beta\"");
        } else {
            return fw::error("\"" + key + "\" is not a policy");
        }
    }
    return policy;
}

// Group write is accepted only for group 0. With owner root, mode 0644 passes, 0664 passes for
// group 0 but not for group 1000, and 0646 is refused.
fw::Result<void> check_policy_file(const PolicyFileFacts& facts) {
    if (facts.owner != 0) return fw::error("it is not owned by root");
    if ((facts.mode & S_IWOTH) != 0 || ((facts.mode & S_IWGRP) != 0 && facts.group != 0))
        return fw::error("others may write it");
    return fw::ok();
}

PolicyReading read_admin_policy(const std::filesystem::path& file) {
    PolicyReading reading;
    const auto refuse = [&](const std::string& why) {
        reading.refusal =
            "vara-update: " + file.string() + " refused (" + why + "); the defaults apply";
        return reading;
    };
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO without a writer; the
    // regular-file check below then refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // No file is the normal case without a policy: the defaults apply and there is no refusal
        // to report.
        if (errno == ENOENT || errno == ENOTDIR) return reading;
        return refuse(std::strerror(errno));
    }
    // The facts of the file that was opened, not of whatever the name points to afterwards.
    struct stat facts {};
    std::string text;
    const bool regular = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    if (regular && facts.st_size >= 0 &&
        static_cast<std::size_t>(facts.st_size) <= MAX_POLICY_BYTES) {
        text.resize(static_cast<std::size_t>(facts.st_size));
        std::size_t done = 0;
        // read may deliver less than asked for, so it is repeated until the size is reached. An
        // interrupted call is retried; end of file or an error stops the loop, and the text is cut
        // to what arrived.
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        text.resize(done);
    }
    ::close(fd);
    if (!regular) return refuse("it is not a regular file");
    // A file of exactly 65,536 bytes is still accepted.
    if (static_cast<std::size_t>(facts.st_size) > MAX_POLICY_BYTES)
        return refuse("it is larger than 64 KiB");
    if (const fw::Result<void> allowed =
            check_policy_file({facts.st_uid, facts.st_gid, facts.st_mode});
        !allowed)
        return refuse(allowed.error());
    fw::Result<AdminPolicy> policy = parse_admin_policy(text);
    if (!policy) return refuse(policy.error());
    reading.policy = *policy;
    return reading;
}

std::filesystem::path admin_policy_file(std::string_view identifier) {
    return std::filesystem::path("/etc") / std::string(identifier) / "policy.json";
}

// Gives the same names that parse_admin_policy accepts. Every value other than Stable is called
// "beta", so a further channel needs its own case here.
std::string_view channel_name(UpdateChannel channel) {
    return channel == UpdateChannel::Stable ? "stable" : "beta";
}

}  // namespace shell
