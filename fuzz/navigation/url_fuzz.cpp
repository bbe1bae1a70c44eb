// Any text may come from the engine: parsing never fails loudly, what parses keeps its text, its
// scheme and host are in lower case, and the query rewrite always yields a URL again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/navigation.h"
#include "lib/popups.h"

namespace {

bool has_upper_ascii(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

const std::optional<fw::Url> APP = fw::Url::parse("https://app.velmora.com/");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<fw::Url> url = fw::Url::parse(text);

    (void)shell::decide_main_navigation(url, APP);
    (void)shell::decide_main_new_window(url, *APP);
    (void)shell::decide_popup_navigation(url, APP);
    if (!url) return 0;

    if (url->text() != text || has_upper_ascii(url->scheme()) || has_upper_ascii(url->host()))
        std::abort();
    (void)shell::is_own_url(*url, std::nullopt);
    const std::vector<fw::QueryPair> pairs = url->query_pairs();
    const fw::Url rewritten = url->with_query_pairs(pairs);
    if (rewritten.scheme() != url->scheme() || rewritten.host() != url->host()) std::abort();
    if (rewritten.query_pairs() != pairs) std::abort();
    return 0;
}
