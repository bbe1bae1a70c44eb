/*
 * Turns version texts into SemVer values and back, and ranks them. SemVer::parse relies on
 * parse_inner, which cuts the text at its separators and passes the pieces to parse_number and
 * parse_identifiers. The first failed check ends the parse: FW_TRY carries its error text up and
 * parse puts the rejected input in front. Ranking leans on those checks, since compare_identifier
 * judges numbers by their length, which holds only without leading zeros.
 */
#include "semver.h"

#include <algorithm>
#include <limits>

namespace fw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

std::string describe_char(char c) {
    // A plain char may be signed; without the cast a byte such as 0xC3 could turn negative and
    // index outside HEX.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        return std::string("byte 0x") + HEX[u >> 4] + HEX[u & 0xf];
    }
    return std::string("'") + c + "'";
}

// Parses one of the three version numbers; `what` names it in error texts.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
    if (part.empty()) return error(std::string(what) + " version is empty");
    for (char c : part)
        if (!is_digit(c))
            return error("unexpected character " + describe_char(c) + " in " + std::string(what) +
                         " version");
    // A lone "0" passes, "01" does not.
    if (part.size() > 1 && part[0] == '0')
        return error(std::string(what) + " version has a leading zero");
    std::uint64_t value = 0;
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    for (char c : part) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. The maximum ends in 1615: with
        // 1844674407370955161 read so far, a next digit 5 still fits and 6 is refused.
        if (value > (MAX - digit) / 10) return error(std::string(what) + " version is too large");
        value = value * 10 + digit;
    }
    return value;
}

// Splits a pre-release or build part into identifiers and checks each. `what` is "pre-release" or
// "build"; numeric pre-release identifiers may not have leading zeros, build identifiers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view part, std::string_view what) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = part.find('.', start);
        std::string_view id = part.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches "1.0.0-", "a..b" and a trailing dot alike: after a final dot, start equals the
        // part's size and substr yields an empty view.
        if (id.empty()) return error("empty " + std::string(what) + " identifier");
        for (char c : id)
            if (!is_identifier_char(c))
                return error("unexpected character " + describe_char(c) + " in " +
                             std::string(what) + " identifier");
        // "01" is refused, while "0" and "01a" pass.
        if (what == "pre-release" && id.size() > 1 && id[0] == '0' && is_numeric(id))
            return error("numeric pre-release identifier \"" + std::string(id) +
                         "\" has a leading zero");
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

Result<SemVer> parse_inner(std::string_view text) {
    if (text.empty()) return error("empty text");
    if (text[0] == 'v' || text[0] == 'V') return error("a leading \"v\" is not part of a version");

    std::string_view core = text;
    std::string_view pre, build;
    // The flags tell "1.0.0-" from "1.0.0": a separator with nothing after it must still reach
    // parse_identifiers and fail there.
    bool has_pre = false, has_build = false;
    // The plus is cut off before the dash is sought, because build identifiers may contain dashes:
    // "1.0.0+a-b" has no pre-release. A second plus stays in the build part and is refused as a
    // character.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    // Only the first dash separates; "1.0.0-a-b" has the single identifier "a-b".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }

    std::string_view numbers[3];
    std::size_t count = 0, start = 0;
    while (true) {
        std::size_t dot = core.find('.', start);
        // Checked before storing, so a fourth piece never writes past the array.
        if (count == 3) return error("expected major.minor.patch, found more than three numbers");
        numbers[count++] = core.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 3) return error("expected major.minor.patch");

    SemVer v;
    v.major = FW_TRY(parse_number(numbers[0], "major"));
    v.minor = FW_TRY(parse_number(numbers[1], "minor"));
    v.patch = FW_TRY(parse_number(numbers[2], "patch"));
    if (has_pre) v.pre = FW_TRY(parse_identifiers(pre, "pre-release"));
    if (has_build) v.build = FW_TRY(parse_identifiers(build, "build"));
    return v;
}

// Numbers compare by value, so "9" ranks below "10" despite text order. A number ranks below an
// identifier with a letter or dash, and two of those go by text order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_num = is_numeric(a), b_num = is_numeric(b);
    if (a_num && b_num) {
        // Without leading zeros, a longer number is a larger one; this also avoids overflow.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num) return std::strong_ordering::less;
    if (b_num) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '.';
        out += parts[i];
    }
    return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    auto parsed = parse_inner(text);
    if (!parsed) return error("invalid version \"" + std::string(text) + "\": " + parsed.error());
    return parsed;
}

// A parsed version gives back the text it came from; an empty list writes no separator.
std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + join(pre);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

// Build identifiers are not looked at, so "1.0.0+a" and "1.0.0+b" compare equal although their
// texts differ.
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    if (a.pre.empty()) return std::strong_ordering::greater;
    if (b.pre.empty()) return std::strong_ordering::less;
    std::size_t n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
    // When the shared identifiers tie, the longer list wins: "1.0.0-alpha" ranks below
    // "1.0.0-alpha.1".
    return a.pre.size() <=> b.pre.size();
}

}  // namespace fw
