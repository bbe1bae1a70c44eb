#include "updater/feed.h"

#include <boost/url/parse.hpp>

namespace updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// Reads an optional string member; null counts as absent.
fw::Result<std::optional<std::string>> optional_string(const fw::Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return fw::error("\"" + std::string(key) + "\" must be a string");
    return std::optional<std::string>(it->get<std::string>());
}

bool is_absolute_url(const std::string& text) {
    return boost::urls::parse_absolute_uri(text).has_value();
}

fw::Result<PlatformEntry> read_entry(const fw::Json& object, const std::string& where) {
    PlatformEntry entry;
    for (auto [key, field] :
         {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return fw::error(where + "\"" + key + "\" is missing");
        if (!it->is_string()) return fw::error(where + "\"" + key + "\" must be a string");
        *field = it->get<std::string>();
    }
    if (!is_absolute_url(entry.url)) return fw::error(where + "\"url\" is not an absolute URL");
    return entry;
}

// Reads exactly `count` decimal digits from `pos`. Returns -1 when the text is too short or
// another character is found, which the callers' range checks then reject.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// `month` must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but 28
// in 1900.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

Target linux_target() { return {"linux", "x86_64", "deb"}; }
Target windows_nsis_target() { return {"windows", "x86_64", "nsis"}; }

Target build_target() {
#if defined(_WIN32)
    return windows_nsis_target();
#else
    return linux_target();
#endif
}

// For the Linux target this gives "linux-x86_64-deb", then "linux-x86_64". choose_platform_entry
// takes the first match, so the order decides.
std::vector<std::string> platform_keys(const Target& target) {
    std::string base = target.os + "-" + target.arch;
    if (target.bundle_type.empty()) return {base};
    return {base + "-" + target.bundle_type, base};
}

std::string encode_version_for_url(std::string_view version) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : version) {
        // char may be signed; the unsigned value makes the range test and the shifts right for
        // bytes from 0x80 up. For example, "1.2.0+5" becomes "1.2.0%2B5", as "+" is 0x2B.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == '+' || u >= 0x7f) {
            out += '%';
            out += HEX[u >> 4];
            out += HEX[u & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string replace_placeholders(std::string_view endpoint, std::string_view current_version,
                                 const Target& target) {
    std::string version = encode_version_for_url(current_version);
    std::string_view bundle =
        target.bundle_type.empty() ? std::string_view("unknown") : target.bundle_type;
    std::string url(endpoint);
    replace_all(url, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(url, "%7B%7Btarget%7D%7D", target.os);
    replace_all(url, "%7B%7Barch%7D%7D", target.arch);
    replace_all(url, "%7B%7Bbundle_type%7D%7D", bundle);
    replace_all(url, "{{current_version}}", version);
    replace_all(url, "{{target}}", target.os);
    replace_all(url, "{{arch}}", target.arch);
    replace_all(url, "{{bundle_type}}", bundle);
    return url;
}

bool is_rfc3339_date_time(std::string_view t) {
    // full-date "T" partial-time time-offset; at least "YYYY-MM-DDTHH:MM:SSZ".
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return false;
    if (t[10] != 'T' && t[10] != 't') return false;
    int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    // A second of 60 is a leap second.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    std::size_t pos = 19;
    if (t[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
        if (pos == start) return false;
    }
    if (pos == t.size()) return false;
    if (t[pos] == 'Z' || t[pos] == 'z') return pos + 1 == t.size();
    if (t[pos] != '+' && t[pos] != '-') return false;
    if (t.size() - pos != 6 || t[pos + 3] != ':') return false;
    int off_hour = digits(t, pos + 1, 2), off_minute = digits(t, pos + 4, 2);
    return off_hour >= 0 && off_hour <= 23 && off_minute >= 0 && off_minute <= 59;
}

fw::Result<Manifest> parse_manifest(std::string_view body) {
    // The last argument turns exceptions off; a syntax error gives a discarded value instead.
    auto json = fw::Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) return fw::error("the response is not valid JSON");
    if (!json.is_object()) return fw::error("the response is not a JSON object");

    Manifest m;
    auto version = json.find("version");
    if (version == json.end() || version->is_null()) {
        // "name" stands in for an absent or null "version". The iterator then points at that
        // member, so the type error below names the key really used.
        version = json.find("name");
        if (version == json.end() || version->is_null()) return fw::error("\"version\" is missing");
    }
    if (!version->is_string()) return fw::error("\"" + version.key() + "\" must be a string");
    m.version_text = version->get<std::string>();
    m.version = FW_TRY(fw::SemVer::parse(m.version_text));

    m.notes = FW_TRY(optional_string(json, "notes"));
    m.pub_date = FW_TRY(optional_string(json, "pub_date"));
    if (m.pub_date && !is_rfc3339_date_time(*m.pub_date))
        return fw::error("\"pub_date\" is not an RFC 3339 date and time: \"" + *m.pub_date + "\"");

    auto platforms = json.find("platforms");
    // A null "platforms" counts as absent, and the manifest is then read in the dynamic form, with
    // "url" and "signature" at the top level.
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return fw::error("\"platforms\" must be an object");
        std::map<std::string, PlatformEntry> entries;
        for (const auto& [key, value] : platforms->items()) {
            std::string where = "platform \"" + key + "\": ";
            if (!value.is_object()) return fw::error(where + "the entry must be an object");
            // Every entry is checked, not just the one for this build, so one bad entry makes the
            // whole manifest fail.
            entries[key] = FW_TRY(read_entry(value, where));
        }
        m.platforms = std::move(entries);
    } else {
        m.entry = FW_TRY(read_entry(json, ""));
    }
    // Moved last, because the iterators above point into `json`.
    m.raw = std::move(json);
    return m;
}

fw::Result<PlatformEntry> choose_platform_entry(const Manifest& manifest, const Target& target) {
    if (!manifest.platforms) return manifest.entry;
    auto keys = platform_keys(target);
    for (const auto& key : keys)
        if (auto it = manifest.platforms->find(key); it != manifest.platforms->end())
            return it->second;
    std::string names;
    for (std::size_t i = 0; i < keys.size(); ++i) names += (i ? " or \"" : "\"") + keys[i] + "\"";
    return fw::error("The release JSON has no entry for " + names + " in \"platforms\".");
}

// An equal version is not offered in either mode. With 2.0.0 running, 1.9.0 is offered only under
// Allow.
bool should_offer(const fw::SemVer& release, const fw::SemVer& current, Downgrades downgrades) {
    auto order = fw::compare(release, current);
    return downgrades == Downgrades::Allow ? order != 0 : order > 0;
}

}  // namespace updater
