// Feeds arbitrary bytes to the release manifest reader and checks what it accepts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto manifest = updater::parse_manifest(body);
    if (!manifest) return 0;

    // An accepted version prints back to a text that parses to the same version.
    auto again = fw::SemVer::parse(manifest->version.to_string());
    if (!again || fw::compare(*again, manifest->version) != 0 ||
        again->build != manifest->version.build)
        std::abort();
    if (manifest->pub_date && !updater::is_rfc3339_date_time(*manifest->pub_date)) std::abort();

    for (const auto& target : {updater::linux_target(), updater::windows_nsis_target()}) {
        auto entry = updater::choose_platform_entry(*manifest, target);
        if (entry && entry->url.empty()) std::abort();
        (void)updater::replace_placeholders(
            "https://f.example/{{current_version}}/%7B%7Btarget%7D%7D", manifest->version_text,
            target);
    }
    return 0;
}
