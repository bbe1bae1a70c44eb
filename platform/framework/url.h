#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// One name-value pair of an application/x-www-form-urlencoded query, decoded.
using QueryPair = std::pair<std::string, std::string>;

// A parsed absolute URL. Parsing is lenient: web engines hand over WHATWG-serialised URLs that may
// hold bytes strict RFC 3986 parsing refuses (`|`, `^`, `{`, `}`, brackets or a backtick in the
// path, query or fragment, a stray `%`, spaces in a data URL). Such bytes are percent-encoded
// before parsing; only a text without a valid scheme is refused.
//
// text() is the text exactly as given to parse(), never the normalised form, so a URL handed on to
// a window or to the opener reaches it byte for byte, path, query and fragment included.
class Url {
  public:
    // Nothing when the text is not an absolute URL. Never throws.
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const { return m_text; }
    // Lower case, without the ":".
    const std::string& scheme() const { return m_scheme; }
    // The host name, percent-decoded and in lower case (ASCII letters only), without port or user
    // information; IPv6 literals keep their brackets. Empty when the URL has none.
    const std::string& host() const { return m_host; }
    bool has_host() const { return !m_host.empty(); }
    // The port as written, empty when the URL names none.
    const std::string& port() const { return m_port; }

    // The query read as application/x-www-form-urlencoded pairs, in order ("+" is a space).
    // Empty when the URL has no query.
    std::vector<QueryPair> query_pairs() const;
    // The same URL with its query replaced by the pairs, encoded the
    // application/x-www-form-urlencoded way (a space becomes "+"), joined by "&". No pairs remove
    // the query. Scheme, user information, host, port, path and fragment stay as they were; text()
    // of the result is its serialised form.
    Url with_query_pairs(const std::vector<QueryPair>& pairs) const;

    bool operator==(const Url& other) const { return m_text == other.m_text; }

  private:
    Url() = default;

    std::string m_text;
    std::string m_normalised;  // the percent-encoded text the parser accepted
    std::string m_scheme;
    std::string m_host;
    std::string m_port;
};

// Encodes one name or value the application/x-www-form-urlencoded way: ASCII letters, digits and
// "*-._" stay, a space becomes "+", every other byte "%XX" with upper-case hex digits.
std::string form_urlencode(std::string_view text);
// Decodes one name or value of an application/x-www-form-urlencoded query: "+" is a space, "%XX" a
// byte; a "%" without two hex digits stays as it is.
std::string form_urldecode(std::string_view text);

}  // namespace fw
