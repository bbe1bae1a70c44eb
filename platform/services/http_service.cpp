#include "services/http_service.h"

#include <chrono>

#include "framework/app.h"

namespace services {

using http::Limits;
using http::perform;
using http::Request;
using http::Response;

namespace {

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends the request and follows the redirects that `check` allows, one at a time, each within
// what is left of the total time. Runs on a worker thread.
fw::Result<Response> send_following(Request request, Limits limits, long max_redirects,
                                    const RedirectCheck& check, std::string& final_url) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limits.total_timeout_s);
    for (long hop = 0;; ++hop) {
        final_url = request.url;
        Response response = FW_TRY(perform(request, limits));
        if (!is_redirect(response.status) || response.redirect_url.empty() || hop >= max_redirects)
            return response;
        std::optional<std::string> next = check(response.redirect_url);
        if (!next)
            return fw::error("url not allowed on the configured scope: " + response.redirect_url);
        request.url = std::move(*next);
        // As browsers do: 303 turns every method but HEAD into GET, 301 and 302 turn POST into GET.
        const bool to_get =
            (response.status == 303 && request.method != "HEAD") ||
            ((response.status == 301 || response.status == 302) && request.method == "POST");
        if (to_get) {
            request.method = "GET";
            request.body.reset();
        }
        if (limits.total_timeout_s > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return fw::error("no complete answer within " +
                                 std::to_string(limits.total_timeout_s) + " s");
            limits.total_timeout_s = static_cast<long>(left);
        }
    }
}

}  // namespace

HttpService::~HttpService() { stop(); }

void HttpService::start(const fw::AppHandle& app, Request request, Limits limits,
                        long max_redirects, RedirectCheck check,
                        std::shared_ptr<std::atomic<bool>> cancel, FetchDone done) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    // Workers that have ended are joined here, so the list stays as long as the requests in flight.
    std::erase_if(m_workers, [](Worker& w) {
        if (!w.finished->load()) return false;
        w.thread.join();
        return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    request.cancel = cancel.get();
    std::thread thread([this, app, request = std::move(request), limits, max_redirects,
                        check = std::move(check), cancel, finished,
                        done = std::move(done)]() mutable {
        std::string final_url;
        fw::Result<Response> outcome =
            send_following(std::move(request), limits, max_redirects, check, final_url);
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                (void)app.run_on_main_thread([done = std::move(done), outcome = std::move(outcome),
                                              final_url = std::move(final_url)]() mutable {
                    done(std::move(outcome), std::move(final_url));
                });
            }
        }
        finished->store(true);
    });
    m_workers.push_back({std::move(thread), std::move(finished), std::move(cancel)});
}

void HttpService::on_run_event(const fw::AppHandle& /*app*/, const fw::RunEvent& event) {
    if (event.kind == fw::RunEventKind::Exit) stop();
}

void HttpService::stop() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        workers = std::move(m_workers);
    }
    for (Worker& w : workers) {
        w.cancel->store(true);
        w.thread.join();
    }
}

}  // namespace services
