#pragma once

// One HTTP exchange on libcurl, with the limits every outbound request of ours carries: a connect
// time limit, a least transfer speed, an optional total time limit, a bound on the body's size and,
// when asked, a cancellation flag. Blocks the calling thread; never call it on the main thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Limits {
    // CA bundle to trust instead of the system's (tests point this at their own CA).
    std::optional<std::string> ca_file;
    long connect_timeout_s = 30;
    // A transfer slower than `low_speed_limit_bytes` per second for `low_speed_time_s` ends.
    long low_speed_limit_bytes = 1024;
    long low_speed_time_s = 60;
    // The whole exchange; 0 for no limit.
    long total_timeout_s = 0;
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::vector<std::uint8_t>> body;
    std::size_t max_body_bytes = 0;
    // Schemes allowed for the request and for redirects, as libcurl names them ("https").
    std::string protocols = "https";
    // Redirects followed by libcurl; 0 hands the redirect response back, with its location.
    long max_redirects = 0;
    // When set, the body of a response outside 2xx is not read.
    bool body_of_success_only = false;
    // Set from another thread to end the exchange.
    const std::atomic<bool>* cancel = nullptr;
};

struct Response {
    long status = 0;
    Headers headers;  // of the last response, in order
    std::vector<std::uint8_t> body;
    std::string redirect_url;  // the resolved Location of a redirect response that was not followed
};

// Transport failures, limits, refused redirects and cancellation are errors, with a text that
// says which; any HTTP status is a response.
fw::Result<Response> perform(const Request& request, const Limits& limits);

// Opens libcurl, once for the process; the first exchange does so when nothing has. The program is
// not linked with it: libcurl and its libraries (OpenSSL, LDAP, RTMP, SSH) cost a start 5 ms of
// binding before main, and no exchange comes before the first window. A service whose first
// request comes soon after opens it ahead, from a thread of its own; exchanges wait for an
// opening under way. The error says why libcurl cannot be opened.
fw::Result<void> open_curl();

// The status code with its standard reason phrase, e.g. "404 Not Found".
std::string status_text(long status);
// The reason phrase alone; empty for codes without one.
std::string reason_phrase(long status);

}  // namespace http
