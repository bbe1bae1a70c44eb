#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"
#include "http/curl_transfer.h"

namespace updater {

// Limits and trust settings of every request the updater sends. A request that connects too slowly,
// transfers less than `low_speed_limit_bytes` per second for `low_speed_time_s` seconds, or brings
// more than the size bound, ends with an error; so does a package download that takes longer than
// `package_timeout_s` as a whole (a trickle just above the least speed would otherwise hold the
// update thread for days).
struct Transport {
    // CA bundle to trust instead of the system's (tests point this at their own CA).
    std::optional<std::string> ca_file;
    long connect_timeout_s = 30;
    long low_speed_limit_bytes = 1024;
    long low_speed_time_s = 60;
    std::size_t max_manifest_bytes = std::size_t{1} << 20;
    std::size_t max_package_bytes = std::size_t{1} << 30;
    long package_timeout_s = 3600;
    // Redirects followed per request; only to https.
    long max_redirects = 10;
};

using http::Headers;
using http::status_text;

// "vara-updater/<version>".
std::string user_agent();

// The configured headers, then "Accept: <accept>" and the User-Agent unless the configured headers
// already set them (names compare without regard to case).
Headers request_headers(const Headers& configured, std::string_view accept);

struct HttpResponse {
    long status = 0;
    // The body of a 2xx response; the body of any other status is not read.
    std::vector<std::uint8_t> body;
};

// Sends a GET over https, ended after `total_timeout_s` seconds unless that is 0. Transport
// failures, limits and refused redirects are errors; any HTTP status is a response.
fw::Result<HttpResponse> http_get(const std::string& url, const Headers& headers,
                                  std::size_t max_bytes, const Transport& transport,
                                  long total_timeout_s = 0);

}  // namespace updater
