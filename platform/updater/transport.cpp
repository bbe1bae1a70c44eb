#include "updater/transport.h"

#include <algorithm>

#include "framework/ascii.h"
#include "framework/log_url.h"

#ifndef VARA_UPDATER_VERSION
#define VARA_UPDATER_VERSION "0.0.0"
#endif

namespace updater {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return fw::ascii_iequals(h.first, name); });
}

}  // namespace

std::string user_agent() { return std::string("vara-updater/") + VARA_UPDATER_VERSION; }

Headers request_headers(const Headers& configured, std::string_view accept) {
    Headers out = configured;
    // The lookup ignores case, so a configured "accept" entry suppresses the default and no second
    // one is added.
    if (!has_header(configured, "Accept")) out.emplace_back("Accept", std::string(accept));
    if (!has_header(configured, "User-Agent")) out.emplace_back("User-Agent", user_agent());
    return out;
}

fw::Result<HttpResponse> http_get(const std::string& url, const Headers& headers,
                                  std::size_t max_bytes, const Transport& transport,
                                  long total_timeout_s) {
    http::Request request;
    request.url = url;
    request.headers = headers;
    request.max_body_bytes = max_bytes;
    request.max_redirects = transport.max_redirects;
    request.body_of_success_only = true;
    http::Limits limits;
    limits.ca_file = transport.ca_file;
    limits.connect_timeout_s = transport.connect_timeout_s;
    limits.low_speed_limit_bytes = transport.low_speed_limit_bytes;
    limits.low_speed_time_s = transport.low_speed_time_s;
    limits.total_timeout_s = total_timeout_s;

    fw::Result<http::Response> response = http::perform(request, limits);
    if (!response)
        return fw::error("Request to " + fw::url_for_log(url) + " failed: " + response.error());
    HttpResponse out;
    out.status = response->status;
    if (is_success(out.status)) out.body = std::move(response->body);
    return out;
}

}  // namespace updater
