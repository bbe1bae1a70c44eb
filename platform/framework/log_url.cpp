/*
 * Shortens a URL for the log by cutting it at the first "?" or "#" and then, where "//" follows
 * the first colon, dropping what the authority holds up to its last "@".
 */
#include "framework/log_url.h"

namespace fw {

std::string url_for_log(std::string_view url) {
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::string(rest);
    std::string out(rest.substr(0, colon + 1));
    rest.remove_prefix(colon + 1);
    if (rest.starts_with("//")) {
        // Browsers end the authority at a backslash too.
        const std::size_t authority_end = rest.find_first_of("/\\", 2);
        const std::string_view authority =
            rest.substr(2, authority_end == std::string_view::npos ? std::string_view::npos
                                                                   : authority_end - 2);
        // The last "@" counts, since user information may hold one itself: "//u:p@q@host:80/a"
        // becomes "//host:80/a".
        const std::size_t at = authority.rfind('@');
        out += "//";
        out += at == std::string_view::npos ? authority : authority.substr(at + 1);
        rest = authority_end == std::string_view::npos ? std::string_view()
                                                       : rest.substr(authority_end);
    }
    out += rest;
    return out;
}

}  // namespace fw
