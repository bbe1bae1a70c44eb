/*
 * Runs one blocking HTTP exchange on a libcurl that is opened at run time instead of being linked.
 * curl_library() binds the functions once per process, and both open_curl() and perform() go
 * through it, so they see the same success or the same error. perform() sets up a fresh easy
 * handle, lets the callbacks fill a Transfer on its own stack, and then turns the result into a
 * Response or an error text. A callback can stop libcurl only by its return value, so it leaves
 * the reason in the Transfer, which perform() must look at before libcurl's own code.
 */
#include "http/curl_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "framework/log_url.h"
#include "framework/shared_library.h"

namespace http {
namespace {

// The libcurl whose headers the program is built with, by its soname.
constexpr const char* CURL_LIBRARY = "libcurl.so.4";

// The functions of libcurl that the exchanges call.
struct Curl {
    // decltype takes each signature from the libcurl header without referring to the symbol, so
    // calls are type-checked and the program still needs no link to the library.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// A symbol that is missing ends the load with an error, so a Curl that is handed out has all its
// pointers set and callers need not test them.
fw::Result<Curl> load_curl() {
    const fw::SharedLibrary library = FW_TRY(fw::SharedLibrary::open(CURL_LIBRARY));
    Curl curl;
    FW_TRY(library.bind(curl.global_init, "curl_global_init"));
    FW_TRY(library.bind(curl.easy_init, "curl_easy_init"));
    FW_TRY(library.bind(curl.easy_cleanup, "curl_easy_cleanup"));
    FW_TRY(library.bind(curl.easy_setopt, "curl_easy_setopt"));
    FW_TRY(library.bind(curl.easy_getinfo, "curl_easy_getinfo"));
    FW_TRY(library.bind(curl.easy_perform, "curl_easy_perform"));
    FW_TRY(library.bind(curl.easy_strerror, "curl_easy_strerror"));
    FW_TRY(library.bind(curl.slist_append, "curl_slist_append"));
    FW_TRY(library.bind(curl.slist_free_all, "curl_slist_free_all"));
    // libcurl's global setup has to come before the first easy handle. Doing it here ties it to
    // the single load.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return curl;
}

// libcurl, opened once for the process; the same failure for every exchange when it cannot be.
const fw::Result<Curl>& curl_library() {
    // Initialisation of a local static runs once, and threads that arrive meanwhile wait for it. A
    // failed load is kept too: later calls get the same error and do not try again.
    static const fw::Result<Curl> curl = load_curl();
    return curl;
}

// The deleter carries the function pointer because curl_easy_cleanup is known only after loading.
// unique_ptr does not call it for a null handle.
struct CurlDeleter {
    decltype(&::curl_easy_cleanup) cleanup;
    void operator()(CURL* c) const { cleanup(c); }
};
struct SlistDeleter {
    decltype(&::curl_slist_free_all) free_all;
    void operator()(curl_slist* l) const { free_all(l); }
};

// Why a callback stopped the transfer. libcurl reports such a stop only as a write error, which
// could not tell these cases apart.
enum class Abort { None, TooLarge, NotSuccess, OutOfMemory };

// State the callbacks share with perform().
struct Transfer {
    // The three pointers are borrowed from perform() and have to stay valid until easy_perform
    // returns.
    const Curl* api = nullptr;
    CURL* curl = nullptr;
    const Request* request = nullptr;
    // Set by the first piece of body, so that the status and the announced length are examined
    // once and not for each piece.
    bool started = false;
    Abort abort = Abort::None;
    Headers headers;
    std::vector<std::uint8_t> body;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// libcurl calls these from C: they must not throw. Returning less than `size * count` ends the
// transfer.
std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // With the default bound of 0, any body that is not empty counts as too large.
    const std::size_t max_bytes = t->request->max_body_bytes;
    std::size_t n = size * count;
    try {
        if (!t->started) {
            t->started = true;
            long status = 0;
            t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
            // Ending here is not a failure: perform() recognises NotSuccess and returns the status
            // and headers with an empty body. A 404 without a body never gets here and completes
            // normally.
            if (t->request->body_of_success_only && !is_success(status)) {
                t->abort = Abort::NotSuccess;
                return 0;
            }
            // Stays negative when the server announces no length, as with a chunked answer; then
            // only the check on each piece below bounds the body.
            curl_off_t length = -1;
            t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // The bound applies to an announced length before any of the body is taken.
            if (length > 0) {
                if (static_cast<std::uint64_t>(length) > max_bytes) {
                    t->abort = Abort::TooLarge;
                    return 0;
                }
                // One allocation for the whole body when the server announces its size.
                t->body.reserve(static_cast<std::size_t>(length));
            }
        }
        // The body never exceeds the bound, so this subtraction cannot wrap, whereas adding n to
        // the size could. With a bound of 1000 and 900 bytes held, a piece of 100 is taken and one
        // of 101 ends the transfer.
        if (n > max_bytes - t->body.size()) {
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

// Keeps the header lines of the last response: a status line starts a new response (after an
// interim 100 or a followed redirect).
std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    try {
        // The data has no terminating zero, so the line is bounded by n alone.
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            t->headers.clear();
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            // "Content-Type: text/html" is stored as "Content-Type" and "text/html". The blank
            // line that ends the headers has no colon and is passed over.
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            // Repeated names such as Set-Cookie stay separate entries in the order received.
            t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return n;
    } catch (...) {
        t->abort = Abort::OutOfMemory;
        return 0;
    }
}

// A result other than 0 makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which failure_text()
// words as a cancellation. libcurl also calls this while no data moves, so a stalled exchange can
// be canceled.
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

// Says which limit ended a transfer; other failures keep libcurl's description.
std::string failure_text(const Curl& api, CURL* c, CURLcode rc, const Request& request,
                         const Limits& limits) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: {
            // Both times are in microseconds, hence the factor of 1000000 where they are compared
            // with limits in seconds.
            curl_off_t connected = 0, total = 0;
            api.easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &connected);
            api.easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &total);
            // Once connected, with a speed window of 60 s and a total of 300 s, a timeout at 120 s
            // is put down to low speed and one at 300 s to the total. Without a total limit the
            // speed is named.
            const bool bounded = limits.total_timeout_s > 0;
            // Before the connection stands, both deadlines count from the start: the shorter one
            // ended it.
            if (connected == 0) {
                // A total of 10 s with a connect limit of 30 s names the 10 s.
                if (bounded && limits.total_timeout_s <= limits.connect_timeout_s)
                    return "no complete answer within " + std::to_string(limits.total_timeout_s) +
                           " s";
                return "no TLS connection within " + std::to_string(limits.connect_timeout_s) +
                       " s";
            }
            // The least speed is judged over a whole window, so it cannot end a transfer younger
            // than that window. The total time can read a little short of a deadline that has just
            // passed: libcurl starts counting its deadlines a moment before the transfer's clock.
            if (bounded && (total < curl_off_t{limits.low_speed_time_s} * 1000000 ||
                            total >= curl_off_t{limits.total_timeout_s} * 1000000))
                return "no complete answer within " + std::to_string(limits.total_timeout_s) + " s";
            return "less than " + std::to_string(limits.low_speed_limit_bytes) +
                   " bytes per second for " + std::to_string(limits.low_speed_time_s) + " s";
        }
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // After a refused redirect, the effective URL is the one that was refused.
            long redirects = 0;
            // The string belongs to the handle, so it is copied into the message while the handle
            // still lives.
            char* target = nullptr;
            api.easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
            api.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &target);
            if (redirects > 0 && target)
                return "refused a redirect to " + fw::url_for_log(target) +
                       ", which does not use " + request.protocols;
            return "the URL does not use " + request.protocols;
        }
        case CURLE_TOO_MANY_REDIRECTS:
            return "more than " + std::to_string(request.max_redirects) + " redirects";
        case CURLE_ABORTED_BY_CALLBACK:
            return "the request was canceled";
        default:
            return api.easy_strerror(rc);
    }
}

}  // namespace

fw::Result<void> open_curl() {
    // The result is discarded on success; the loaded functions stay in the static for perform() to
    // use.
    if (const fw::Result<Curl>& curl = curl_library(); !curl) return fw::error(curl.error());
    return fw::ok();
}

fw::Result<Response> perform(const Request& request, const Limits& limits) {
    const fw::Result<Curl>& library = curl_library();
    if (!library) return fw::error(library.error());
    const Curl& api = *library;
    // Each exchange has a handle of its own, so no option carries over from one to the next and
    // threads do not share one.
    std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{api.easy_cleanup});
    if (!curl) return fw::error("libcurl could not be initialised");

    std::unique_ptr<curl_slist, SlistDeleter> list(nullptr, SlistDeleter{api.slist_free_all});
    for (const auto& [name, value] : request.headers) {
        // libcurl sends a header with an empty value only when it is written as "Name;". Written
        // as "Name:" it would remove the header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // On failure the old list is untouched and still owned by `list`, which frees it on
        // return.
        curl_slist* next = api.slist_append(list.get(), line.c_str());
        if (!next) return fw::error("out of memory");
        // Appending usually returns the same head, so reset() alone would free the list that was
        // just extended.
        list.release();
        list.reset(next);
    }

    Transfer transfer;
    transfer.api = &api;
    transfer.curl = curl.get();
    transfer.request = &request;

    CURL* c = curl.get();
    api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (request.method == "GET") {
        // Options pass through C variable arguments, where libcurl reads a long; the L suffix
        // gives the literals that width.
        api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // NOBODY also tells libcurl to expect no body. Setting only the method name to HEAD would
        // leave it waiting for one.
        api.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // The explicit size lets the body contain zero bytes. libcurl does not copy POSTFIELDS, so
        // the request's bytes must stay in place until easy_perform returns.
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.body->size()));
        api.easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }
    api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (request.cancel) {
        api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
        api.easy_setopt(c, CURLOPT_XFERINFODATA, request.cancel);
        // libcurl leaves progress calls off by default, so the callback would not run without
        // this. It is installed only with a flag, so progress_cb never receives null.
        api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
    // Redirects have their own list in libcurl; using the same one keeps an https-only request
    // from being led to plain http.
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, in addition to the chain check
    // above.
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (limits.ca_file) api.easy_setopt(c, CURLOPT_CAINFO, limits.ca_file->c_str());
    // A hung or trickling server must not hold the caller forever.
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_limit_bytes);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
    api.easy_setopt(c, CURLOPT_TIMEOUT, limits.total_timeout_s);

    CURLcode rc = api.easy_perform(c);

    Response response;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    // The callbacks' reasons come before rc, which is also an error when they stopped the
    // transfer.
    if (transfer.abort == Abort::NotSuccess) {
        response.headers = std::move(transfer.headers);
        return response;
    }
    if (transfer.abort == Abort::TooLarge)
        return fw::error("the response is larger than " + std::to_string(request.max_body_bytes) +
                         " bytes");
    if (transfer.abort == Abort::OutOfMemory) return fw::error("out of memory for the response");
    if (rc != CURLE_OK) return fw::error(failure_text(api, c, rc, request, limits));
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    // Null unless the response is a redirect that was not followed. The text belongs to the handle
    // and is copied before the handle is freed on return.
    char* location = nullptr;
    api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (location) response.redirect_url = location;
    return response;
}

std::string reason_phrase(long status) {
    static constexpr std::pair<long, const char*> REASONS[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : REASONS)
        if (code == status) return reason;
    // A code that is not in the table, such as 299, gives an empty text and no error.
    return "";
}

std::string status_text(long status) {
    const std::string reason = reason_phrase(status);
    // 404 becomes "404 Not Found", and 299 becomes "299" without a trailing space.
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
}

}  // namespace http
