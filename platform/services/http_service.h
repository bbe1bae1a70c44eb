#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/service.h"
#include "http/curl_transfer.h"

namespace services {

struct FetchOptions {
    http::Limits limits{.ca_file = std::nullopt,
                        .connect_timeout_s = 30,
                        .low_speed_limit_bytes = 1024,
                        .low_speed_time_s = 30,
                        .total_timeout_s = 120};
    std::size_t max_body_bytes = std::size_t{16} << 20;
    std::size_t max_request_bytes = std::size_t{16} << 20;
    long max_redirects = 5;
};

// Tells whether a redirect may be followed: the URL to request instead, or nothing to refuse it.
using RedirectCheck = std::function<std::optional<std::string>(const std::string& url)>;
using FetchDone = std::function<void(fw::Result<http::Response> outcome, std::string final_url)>;

// The HTTP requests of the pages' fetch service (fetch_service.h), which it is handed to: it runs
// them on worker threads with its limits and no cookie store, and answers on the main thread.
class HttpService final : public fw::Service {
  public:
    explicit HttpService(FetchOptions options = {}) : m_options(std::move(options)) {}
    ~HttpService() override;
    std::string_view name() const override { return "http-requests"; }
    const FetchOptions& options() const { return m_options; }

    // Sends the request on a worker thread, following up to `max_redirects` redirects that `check`
    // allows; a redirect it refuses ends the request with the scope error. `done` runs on the main
    // thread, unless the application is ending. Setting `cancel` ends the request.
    void start(const fw::AppHandle& app, http::Request request, http::Limits limits,
               long max_redirects, RedirectCheck check, std::shared_ptr<std::atomic<bool>> cancel,
               FetchDone done);

    // Cancels and joins the workers once the event loop ends.
    void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) override;

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    void stop();

    FetchOptions m_options;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<Worker> m_workers;
};

}  // namespace services
