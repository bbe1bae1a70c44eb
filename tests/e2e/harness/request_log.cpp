/*
 * Converts requests to and from the JSON lines of the server's log and derives the texts that
 * tests compare, such as the URL. read_requests passes each finished line to parse_request and
 * drops those that do not parse, so one bad line does not hide the rest.
 */
#include "harness/request_log.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

namespace e2e {

// Without a '?' find yields npos, and substr then returns the whole target.
std::string Request::path() const { return target.substr(0, target.find('?')); }

std::string Request::url() const {
    const bool default_port =
        (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    return scheme + "://" + host + (default_port ? "" : ":" + std::to_string(port)) + target;
}

std::string Request::line() const { return method + " " + url(); }

std::string Request::json_line() const {
    nlohmann::ordered_json j = {{"method", method}, {"scheme", scheme}, {"host", host},
                                {"port", port},     {"target", target}, {"headers", headers},
                                {"body", body}};
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw, and indent -1
    // keeps the object on one line.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parse_request(const std::string& json_line, Request& request) {
    // With exceptions off, bad JSON gives a discarded value. A missing or mistyped field throws
    // below, and the request may then be partly filled.
    const auto j = nlohmann::json::parse(json_line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        request.method = j.at("method").get<std::string>();
        request.scheme = j.at("scheme").get<std::string>();
        request.host = j.at("host").get<std::string>();
        request.port = j.at("port").get<int>();
        request.target = j.at("target").get<std::string>();
        request.headers = j.at("headers").get<std::map<std::string, std::string>>();
        request.body = j.at("body").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

std::vector<Request> read_requests(const std::filesystem::path& jsonl_path) {
    std::vector<Request> requests;
    std::ifstream in(jsonl_path);
    std::string line;
    // A last line without its newline may still be being written; it is read on the next call.
    while (std::getline(in, line) && !in.eof()) {
        Request request;
        if (parse_request(line, request)) requests.push_back(std::move(request));
    }
    return requests;
}

std::string hold_key(const std::string& host, const std::string& path) {
    std::string key;
    // Unsigned, because isalnum must not be given a negative value. For example, "example.com" and
    // "/a" give "example.com%2Fa".
    for (const unsigned char c : host + path) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            key += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            key += escaped;
        }
    }
    return key;
}

}  // namespace e2e
