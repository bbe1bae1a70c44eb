#include "url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "ascii.h"

namespace fw {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Characters RFC 3986 allows unencoded somewhere after the scheme, except "[" and "]", which it
// allows only around an IP literal in the host, and "%", which must start an escape.
bool is_uri_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':  // unreserved
        case ':':
        case '/':
        case '?':
        case '#':
        case '@':  // general delimiters
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':  // sub-delimiters
            return true;
        default:
            return false;
    }
}

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
}

// Percent-encodes the bytes a WHATWG serialiser leaves in place but RFC 3986 refuses, so that the
// strict parser accepts what a browser accepts. The scheme is left alone: a bad scheme is a bad
// URL.
std::string make_parseable(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::string(text);

    // Brackets are kept inside the authority, where they enclose an IPv6 literal.
    std::size_t authority_begin = std::string_view::npos;
    std::size_t authority_end = std::string_view::npos;
    if (text.substr(colon + 1, 2) == "//") {
        authority_begin = colon + 3;
        authority_end = text.find_first_of("/?#", authority_begin);
        if (authority_end == std::string_view::npos) authority_end = text.size();
    }

    std::string out(text.substr(0, colon + 1));
    out.reserve(text.size() + 16);
    bool in_fragment = false;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        const bool in_authority = i >= authority_begin && i < authority_end;
        if (c == '#') {
            if (in_fragment)
                append_escape(out, '#');
            else
                out += c;
            in_fragment = true;
        } else if (c == '%') {
            if (i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))
                out += c;
            else
                append_escape(out, '%');
        } else if (c == '[' || c == ']') {
            if (in_authority)
                out += c;
            else
                append_escape(out, static_cast<unsigned char>(c));
        } else if (is_uri_char(c)) {
            out += c;
        } else {
            append_escape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    std::string normalised = make_parseable(text);
    auto parsed = boost::urls::parse_uri(normalised);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& view = *parsed;

    Url url;
    url.m_text = std::string(text);
    url.m_scheme = ascii_lower(view.scheme());
    if (view.has_authority()) {
        url.m_host = ascii_lower(view.host());
        url.m_port = std::string(view.port());
    }
    url.m_normalised = std::move(normalised);
    return url;
}

std::vector<QueryPair> Url::query_pairs() const {
    // Split by hand: Boost.URL 1.81's parameter iterator reads past the end of an empty query that
    // a fragment follows ("?#...").
    std::vector<QueryPair> pairs;
    const std::size_t fragment = m_normalised.find('#');
    const std::size_t query = m_normalised.find('?');
    if (query == std::string::npos || query > fragment) return pairs;
    const std::string_view text =
        std::string_view(m_normalised)
            .substr(query + 1,
                    fragment == std::string::npos ? std::string::npos : fragment - query - 1);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('&', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(at, end - at);
        // An empty piece between two "&" is no pair at all.
        if (!piece.empty()) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos)
                pairs.emplace_back(form_urldecode(piece), std::string());
            else
                pairs.emplace_back(form_urldecode(piece.substr(0, equals)),
                                   form_urldecode(piece.substr(equals + 1)));
        }
        at = end + 1;
    }
    return pairs;
}

Url Url::with_query_pairs(const std::vector<QueryPair>& pairs) const {
    // The query is cut out of the original text, so everything around it stays byte for byte.
    const std::size_t fragment = m_text.find('#');
    const std::size_t query = m_text.find('?');
    const std::size_t head_end = query < fragment ? query : fragment;

    std::string text = m_text.substr(0, head_end);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        text += i == 0 ? '?' : '&';
        text += form_urlencode(pairs[i].first);
        text += '=';
        text += form_urlencode(pairs[i].second);
    }
    if (fragment != std::string::npos) text += m_text.substr(fragment);
    // The text came from a parsed URL and the query holds only safe characters, so it parses.
    return *parse(text);
}

std::string form_urldecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) &&
                   is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += c;
        else if (c == ' ')
            out += '+';
        else
            append_escape(out, static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace fw
