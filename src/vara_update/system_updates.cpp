/*
 * Tells whether apt already offers a package from a given repository, by running apt-cache policy
 * and searching the origin lines of its version table for the repository's address.
 */
#include "vara_update/system_updates.h"

#include "updater/program_output.h"

namespace shell {

bool offered_by_repository(std::string_view policy, std::string_view repository_url) {
    std::string_view url = repository_url;
    while (url.ends_with('/')) url.remove_suffix(1);
    // An empty address would be a prefix of every origin.
    if (url.empty()) return false;
    // The version table's origin lines: "        500 https://host/path suite/component arch
    // Packages".
    bool in_table = false;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find('\n', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view line = policy.substr(start, end - start);
        // On a last line without a newline this passes the end of the text, which ends the loop.
        start = end + 1;
        if (line.find("Version table:") != std::string_view::npos) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        const std::size_t space = line.find(' ');
        // Origin lines start with a numeric priority; a version line such as "*** 1.2.0 500" is
        // skipped at its first word.
        if (space == std::string_view::npos ||
            line.substr(0, space).find_first_not_of("-0123456789") != std::string_view::npos)
            continue;
        std::string_view origin = line.substr(space + 1);
        if (origin.starts_with(url) && origin.size() > url.size() &&
            (origin[url.size()] == ' ' ||
             (origin[url.size()] == '/' && origin.size() > url.size() + 1 &&
              origin[url.size() + 1] == ' ')))
            return true;
    }
    return false;
}

bool system_updates_package(const std::string& package, const std::string& repository_url) {
    const fw::Result<std::string> policy =
        updater::program_output({"/usr/bin/apt-cache", "policy", package});
    // When the command fails, the answer is false, the same as for a package the repository does
    // not offer.
    return policy && offered_by_repository(*policy, repository_url);
}

}  // namespace shell
