#include "updater/deb_version.h"

#include <algorithm>

namespace updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The weight of a character in the text between digits; 0 stands for the end of the text and for
// a digit, which ends that text.
int weight(std::string_view text, std::size_t at) {
    if (at >= text.size() || is_digit(text[at])) return 0;
    const char c = text[at];
    if (c == '~') return -1;
    if (is_letter(c)) return static_cast<unsigned char>(c);
    return static_cast<unsigned char>(c) + 256;
}

}  // namespace

fw::Result<std::string> debian_version(const fw::SemVer& version) {
    if (!version.build.empty())
        return fw::error("the version " + version.to_string() +
                         " has a build part, which Debian orders by while semantic versions "
                         "ignore it: leave it out");
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    for (std::size_t i = 0; i < version.pre.size(); ++i) {
        if (version.pre[i].find('-') != std::string::npos)
            return fw::error("the version " + version.to_string() +
                             " has a hyphen in its pre-release, which Debian reads as the start "
                             "of a revision: use dots between its parts");
        text += (i == 0 ? "~" : ".") + version.pre[i];
    }
    return text;
}

fw::Result<std::string> debian_version(std::string_view semver_text) {
    return debian_version(FW_TRY(fw::SemVer::parse(semver_text)));
}

fw::Result<fw::SemVer> semver_of_debian(std::string_view debian) {
    std::string text(debian);
    std::replace(text.begin(), text.end(), '~', '-');
    fw::Result<fw::SemVer> version = fw::SemVer::parse(text);
    if (version) {
        const fw::Result<std::string> again = debian_version(*version);
        if (again && *again == debian) return version;
    }
    return fw::error("the Debian version \"" + std::string(debian) +
                     "\" stands for no release of this project");
}

std::strong_ordering compare_debian_versions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !is_digit(a[i])) || (j < b.size() && !is_digit(b[j]))) {
            const int left = weight(a, i), right = weight(b, j);
            if (left != right) return left <=> right;
            if (i < a.size() && !is_digit(a[i])) ++i;
            if (j < b.size() && !is_digit(b[j])) ++j;
        }
        while (i < a.size() && a[i] == '0') ++i;
        while (j < b.size() && b[j] == '0') ++j;
        std::size_t di = i, dj = j;
        while (di < a.size() && is_digit(a[di])) ++di;
        while (dj < b.size() && is_digit(b[dj])) ++dj;
        const std::string_view left = a.substr(i, di - i), right = b.substr(j, dj - j);
        if (left.size() != right.size()) return left.size() <=> right.size();
        if (const auto order = left.compare(right); order != 0) return order <=> 0;
        i = di;
        j = dj;
    }
    return std::strong_ordering::equal;
}

}  // namespace updater
