#include "updater/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#ifndef VARA_UPDATER_VERSION
#define VARA_UPDATER_VERSION "0.0.0"
#endif

namespace updater {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

enum class Abort { None, TooLarge, NotSuccess, OutOfMemory };

// State the write callback shares with http_get.
struct Transfer {
    CURL* curl = nullptr;
    std::size_t max_bytes = 0;
    bool started = false;
    Abort abort = Abort::None;
    std::vector<std::uint8_t> body;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// libcurl calls this from C: it must not throw. Returning less than `size * count` ends the transfer.
std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    try {
        if (!t->started) {
            t->started = true;
            long status = 0;
            curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
            if (!is_success(status)) {
                t->abort = Abort::NotSuccess;
                return 0;
            }
            curl_off_t length = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // The bound applies to an announced length before any of the body is taken.
            if (length > 0) {
                if (static_cast<std::uint64_t>(length) > t->max_bytes) {
                    t->abort = Abort::TooLarge;
                    return 0;
                }
                // One allocation for the whole body when the server announces its size.
                t->body.reserve(static_cast<std::size_t>(length));
            }
        }
        if (n > t->max_bytes - t->body.size()) {
            t->abort = Abort::TooLarge;
            return 0;
        }
        t->body.insert(t->body.end(), data, data + n);
        return n;
    } catch (...) {
        t->abort = Abort::OutOfMemory;
        return 0;
    }
}

// Says which limit ended a transfer; other failures keep libcurl's description.
std::string failure_text(CURL* c, CURLcode rc, const Transport& transport) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &connected);
        if (connected == 0)
            return "no TLS connection within " + std::to_string(transport.connect_timeout_s) + " s";
        return "less than " + std::to_string(transport.low_speed_limit_bytes) + " bytes per second for " +
               std::to_string(transport.low_speed_time_s) + " s";
    }
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // After a refused redirect, the effective URL is the one that was refused.
        long redirects = 0;
        char* target = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &target);
        if (redirects > 0 && target)
            return "refused a redirect to " + std::string(target) + ", which does not use https";
        return "the URL does not use https";
    }
    case CURLE_TOO_MANY_REDIRECTS:
        return "more than " + std::to_string(transport.max_redirects) + " redirects";
    default:
        return curl_easy_strerror(rc);
    }
}

}  // namespace

std::string user_agent() { return std::string("vara-updater/") + VARA_UPDATER_VERSION; }

Headers request_headers(const Headers& configured, std::string_view accept) {
    Headers out = configured;
    if (!has_header(configured, "Accept")) out.emplace_back("Accept", std::string(accept));
    if (!has_header(configured, "User-Agent")) out.emplace_back("User-Agent", user_agent());
    return out;
}

fw::Result<HttpResponse> http_get(const std::string& url, const Headers& headers, std::size_t max_bytes,
                                  const Transport& transport) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fw::error("Request to " + url + " failed: libcurl could not be initialised");

    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const auto& [name, value] : headers) {
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return fw::error("Request to " + url + " failed: out of memory");
        list.release();
        list.reset(next);
    }

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.max_bytes = max_bytes;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Only https, for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, transport.max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transport.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, transport.ca_file->c_str());
    // A hung or trickling server must not hold the caller forever.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, transport.connect_timeout_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, transport.low_speed_limit_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, transport.low_speed_time_s);

    CURLcode rc = curl_easy_perform(c);

    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (transfer.abort == Abort::NotSuccess) return response;
    if (transfer.abort == Abort::TooLarge)
        return fw::error("Request to " + url + " failed: the response is larger than " + std::to_string(max_bytes) +
                         " bytes");
    if (transfer.abort == Abort::OutOfMemory)
        return fw::error("Request to " + url + " failed: out of memory for the response");
    if (rc != CURLE_OK) return fw::error("Request to " + url + " failed: " + failure_text(c, rc, transport));
    if (is_success(response.status)) response.body = std::move(transfer.body);
    return response;
}

std::string status_text(long status) {
    static constexpr std::pair<long, const char*> REASONS[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : REASONS)
        if (code == status) return std::to_string(status) + " " + reason;
    return std::to_string(status);
}

}  // namespace updater
