/*
 * Gives pages an HTTP fetch in steps, each tied to a number in the resource table. "fetch" checks
 * the arguments and the URL's scope, starts the exchange and answers a request number at once.
 * "fetch_send" answers with status and headers, now or when the outcome arrives, and puts the body
 * in the table under a second number. "fetch_read_body" hands that body over and drops it, and the
 * cancel operations drop a request or a body early.
 */
#include "services/fetch_service.h"

#include <algorithm>
#include <cctype>

#include "framework/app.h"
#include "framework/ascii.h"
#include "services/args.h"
#include "services/framework_names.h"
#include "services/http_service.h"
#include "services/url_scope.h"

namespace services {

using http::Headers;
using http::Limits;
using http::reason_phrase;
using http::Request;
using http::Response;

namespace {

// A request in flight; its outcome arrives on the main thread.
struct FetchRequest final : Resource {
    // Shared with the running exchange, so the flag stays valid after the request has left the
    // table.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Empty until the exchange has ended; send() uses this to choose between answering and
    // waiting.
    std::optional<Result<Response>> outcome;
    std::string final_url;
    // Replies of "fetch_send" calls that came before the outcome.
    std::vector<fw::Reply> waiting;
};

struct FetchBody final : Resource {
    std::vector<std::uint8_t> bytes;
};

// Accepts the characters HTTP allows in a method or header name, so spaces, colons and line breaks
// are refused. The cast is needed because isalnum is undefined for negative values.
bool is_token(std::string_view text) {
    static constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               EXTRA.find(c) != std::string_view::npos;
    });
}

// Headers the transport sets itself, or that would send the request somewhere the scope did not
// check ("Host").
bool is_reserved_header(const std::string& name) {
    static constexpr std::string_view RESERVED[] = {"host", "content-length", "transfer-encoding",
                                                    "connection"};
    // Header names ignore case, so "HOST" must match "host".
    const std::string key = fw::ascii_lower(name);
    return std::find(std::begin(RESERVED), std::end(RESERVED), key) != std::end(RESERVED);
}

Result<Headers> headers_arg(const Json& config) {
    Headers out;
    auto it = config.find("headers");
    if (it == config.end() || it->is_null()) return out;
    const fw::Error invalid =
        fw::error("invalid argument \"headers\": expected [name, value] pairs of strings");
    // Both accepted forms are brought to pairs first, so that one loop applies the same checks.
    // The array form can also repeat a name.
    std::vector<std::pair<Json, Json>> pairs;
    if (it->is_object()) {
        for (const auto& [name, value] : it->items()) pairs.emplace_back(name, value);
    } else if (it->is_array()) {
        for (const Json& pair : *it) {
            if (!pair.is_array() || pair.size() != 2) return invalid;
            pairs.emplace_back(pair[0], pair[1]);
        }
    } else {
        return invalid;
    }
    for (auto& [name, value] : pairs) {
        if (!name.is_string() || !value.is_string()) return invalid;
        const std::string n = name.get<std::string>(), v = value.get<std::string>();
        if (!is_token(n)) return fw::error("invalid header name \"" + n + "\"");
        // A line break would begin another header line, and a zero byte would cut the value short
        // in the C string given to libcurl.
        if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos)
            return fw::error("invalid value for header \"" + n + "\"");
        if (is_reserved_header(n)) return fw::error("the header \"" + n + "\" cannot be set");
        out.emplace_back(n, v);
    }
    return out;
}

Result<std::string> method_arg(const Json& config) {
    std::string method = FW_TRY(optional_string_arg(config, "method")).value_or("GET");
    // "post" becomes "POST". perform() compares with "GET" and "HEAD" exactly, so it relies on the
    // upper case.
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!is_token(method)) return fw::error("invalid method \"" + method + "\"");
    if (method == "CONNECT" || method == "TRACE" || method == "TRACK")
        return fw::error("the method " + method + " is not allowed");
    return method;
}

Result<std::optional<std::vector<std::uint8_t>>> data_arg(const Json& config,
                                                          std::size_t max_bytes) {
    auto it = config.find("data");
    // No data means a request without a body, which differs from an empty string, a body of zero
    // bytes.
    if (it == config.end() || it->is_null()) return std::optional<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> bytes;
    if (it->is_string()) {
        // A string is sent as the bytes it holds, without conversion.
        const std::string& text = it->get_ref<const std::string&>();
        bytes.assign(text.begin(), text.end());
    } else {
        bytes = FW_TRY(bytes_arg(config, "data"));
    }
    if (bytes.size() > max_bytes)
        return fw::error("the request body is larger than " + std::to_string(max_bytes) + " bytes");
    return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

Json headers_json(const Headers& headers) {
    Json out = Json::array();
    // Pairs in an array keep repeated names and their order, which an object would lose.
    for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
    return out;
}

// The answer to "fetch_send"; the body becomes a resource of its own.
Result<Json> response_json(ResourceTable& table, const Result<Response>& outcome,
                           const std::string& url) {
    if (!outcome) return fw::error(outcome.error());
    auto body = std::make_shared<FetchBody>();
    // Copied and not moved, because several waiting replies may be answered from one outcome, each
    // with a body entry of its own.
    body->bytes = outcome->body;
    return Json{{"status", outcome->status},
                {"statusText", reason_phrase(outcome->status)},
                {"headers", headers_json(outcome->headers)},
                {"url", url},
                {"rid", table.add(std::move(body))}};
}

}  // namespace

Result<Json> FetchService::fetch(const fw::AppHandle& app, const fw::PageCall& call) {
    HttpService* http = m_http.get();
    if (!http) return fw::error("the HTTP service is not registered");
    const FetchOptions& options = http->options();
    auto config_it = call.args.find("clientConfig");
    if (config_it == call.args.end() || !config_it->is_object())
        return fw::error("invalid argument \"clientConfig\": expected an object");
    const Json& config = *config_it;

    const std::string url = FW_TRY(string_arg(config, "url"));
    std::optional<std::string> allowed = url_allowed(call.scopes, url);
    if (!allowed) return url_not_allowed(url);

    Request request;
    // The request uses the URL that the scope check returned, not the page's text.
    request.url = *allowed;
    request.method = FW_TRY(method_arg(config));
    request.headers = FW_TRY(headers_arg(config));
    request.body = FW_TRY(data_arg(config, options.max_request_bytes));
    request.max_body_bytes = options.max_body_bytes;
    request.protocols = "http,https";
    // A copy, so the page's wishes do not change the service's options. A connectTimeout of 1500
    // ms rounds up to 2 s, and 0 becomes 1 s, since libcurl would take 0 as its own default. With
    // a limit of 30 s, 90000 ms gives 30 s.
    Limits limits = options.limits;
    // The page may ask for less time and fewer redirects than the service allows, never for more.
    if (auto ms = FW_TRY(optional_uint_arg(config, "connectTimeout", std::uint64_t{1} << 32)))
        limits.connect_timeout_s =
            std::clamp<long>(static_cast<long>((*ms + 999) / 1000), 1, limits.connect_timeout_s);
    // With a service limit of 10, a page asking for 3 gets 3 and one asking for 50 gets 10; above
    // 1000 is an error.
    long max_redirects = options.max_redirects;
    if (auto n = FW_TRY(optional_uint_arg(config, "maxRedirections", 1000)))
        max_redirects = std::min<long>(static_cast<long>(*n), max_redirects);

    // The request enters the table only after all arguments have passed, so an error above leaves
    // no entry behind.
    auto pending = std::make_shared<FetchRequest>();
    const std::uint32_t rid = m_table->add(pending);
    // The scopes are copied because the check may run after `call` is gone.
    auto check = [scopes = call.scopes](const std::string& target) {
        return url_allowed(scopes, target);
    };
    http->start(app, std::move(request), limits, max_redirects, std::move(check), pending->cancel,
                [pending, rid, table = m_table](Result<Response> outcome, std::string final_url) {
                    // The callback holds the request itself, so it can store the outcome even if
                    // the page has removed the table entry. With nobody waiting, the outcome stays
                    // for a later "fetch_send".
                    pending->outcome = std::move(outcome);
                    pending->final_url = std::move(final_url);
                    if (pending->waiting.empty()) return;
                    // The response is answered once; afterwards only its body is held.
                    if (table->get<FetchRequest>(rid) == pending) table->remove(rid);
                    // The list is emptied before the first reply runs, so a reply that leads back
                    // here cannot change the list being walked.
                    for (fw::Reply& reply : std::exchange(pending->waiting, {}))
                        reply(response_json(*table, *pending->outcome, pending->final_url));
                });
    return Json(rid);
}

void FetchService::send(const Json& args, fw::Reply reply) {
    Result<std::shared_ptr<FetchRequest>> pending =
        find_resource<FetchRequest>(*m_table, args, "fetch request");
    if (!pending) return reply(std::move(pending).take_error());
    // Until the response is in, the request stays cancelable.
    if (!(*pending)->outcome) return (*pending)->waiting.push_back(std::move(reply));
    // The lookup above succeeded with the same arguments, so the number is present. The local
    // pointer keeps the outcome alive after the removal.
    m_table->remove(*rid_arg(args));
    reply(response_json(*m_table, *(*pending)->outcome, (*pending)->final_url));
}

void FetchService::call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) {
    const std::string& op = call.operation;
    if (op == "fetch") return reply(fetch(app, call));
    if (op == "fetch_send") return send(call.args, std::move(reply));
    if (op == "fetch_cancel") {
        Result<std::shared_ptr<FetchRequest>> pending =
            find_resource<FetchRequest>(*m_table, call.args, "fetch request");
        if (!pending) return reply(std::move(pending).take_error());
        (*pending)->cancel->store(true);
        // Replies already waiting are not answered here; they stay with the request and get the
        // outcome when the exchange ends.
        m_table->remove(*rid_arg(call.args));
        return reply(Json(nullptr));
    }
    if (op == "fetch_read_body" || op == "fetch_cancel_body") {
        Result<std::shared_ptr<FetchBody>> body =
            find_resource<FetchBody>(*m_table, call.args, "response body");
        if (!body) return reply(std::move(body).take_error());
        // Reading and canceling both drop the entry, so a body can be read once. `body` still
        // holds the bytes for the answer below.
        m_table->remove(*rid_arg(call.args));
        if (op == "fetch_cancel_body") return reply(Json(nullptr));
        return reply(bytes_json((*body)->bytes));
    }
    reply(unknown_operation(name(), op));
}

}  // namespace services
