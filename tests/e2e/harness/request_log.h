#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// One request as the test server received it. The server writes two logs in its control folder:
// "requests.log" with one human-readable line per request ("GET https://app.velmora.com/?a=1"), and
// "requests.jsonl" with the same request as a JSON object (method, scheme, host, port, target,
// headers, body), which read_requests() parses.
struct Request {
    std::string method;  // "GET", "POST", ...
    std::string scheme;  // "https", or "http" for the plain listener
    std::string host;    // from the Host header, lower case, without port
    int port = 0;        // the listener's port
    std::string target;  // path and query as sent, e.g. "/__report?event=load"
    std::map<std::string, std::string> headers;  // header names in lower case
    std::string body;

    // The path without the query.
    std::string path() const;
    // scheme://host[:port]target, the port only when it is not the scheme's default.
    std::string url() const;
    // The line of requests.log: method, a space, url().
    std::string line() const;
    // The JSON line of requests.jsonl.
    std::string json_line() const;
};

// Parses one JSON line of requests.jsonl; false when it is not one.
bool parse_request(const std::string& json_line, Request& request);

// Every complete request in a requests.jsonl file, in arrival order.
std::vector<Request> read_requests(const std::filesystem::path& jsonl_path);

// The hold file name of a host and path: a test holds a response back while this file exists in the
// server's "holds" folder (characters other than letters, digits, '.', '-' and '_' are
// %XX-escaped).
std::string hold_key(const std::string& host, const std::string& path);

}  // namespace e2e
