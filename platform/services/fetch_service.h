#pragma once

#include <memory>

#include "framework/page_call.h"
#include "services/http_service.h"
#include "services/resources.h"

namespace services {

// The page side of HTTP fetch, on the HttpService it is handed:
//   "fetch" {clientConfig: {url, method?, headers?, data?, connectTimeout?, maxRedirections?}}
//       checks the URL against the call's scopes before anything is sent, starts the request and
//       answers its resource id;
//   "fetch_send" {rid} answers {status, statusText, headers, url, rid} once the response is in,
//   `rid`
//       naming its body;
//   "fetch_read_body" {rid} answers the body's bytes and frees it;
//   "fetch_cancel" {rid} ends a request; "fetch_cancel_body" {rid} frees a body unread.
class FetchService final : public fw::PageService {
  public:
    FetchService(std::shared_ptr<ResourceTable> table, std::shared_ptr<HttpService> http)
        : m_table(std::move(table)), m_http(std::move(http)) {}
    std::string_view name() const override { return "http"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    fw::Result<fw::Json> fetch(const fw::AppHandle& app, const fw::PageCall& call);
    void send(const fw::Json& args, fw::Reply reply);

    std::shared_ptr<ResourceTable> m_table;
    std::shared_ptr<HttpService> m_http;
};

}  // namespace services
