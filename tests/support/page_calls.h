#pragma once

// Calls page services as the bridge does: from the main local page of an application whose
// stand-in backend takes tasks from any thread, waiting for answers that come later.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "framework/app.h"
#include "support/fake_runtime.h"

namespace test_support {

class ThreadedRuntime final : public FakeRuntime {
  public:
    fw::Result<void> dispatch(std::function<void()> task) override {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_queued.notify_all();
        return fw::ok();
    }

    // Runs queued tasks on the calling (main) thread until `done` holds or the time is up. `done`
    // is looked at after every task and every few milliseconds, for conditions that no task
    // changes.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::unique_lock lock(m_mutex);
            const auto next_look =
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            if (!m_queued.wait_until(lock, next_look, [this] { return !m_tasks.empty(); }))
                continue;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_tasks;
};

using Answer = std::shared_ptr<std::optional<fw::Result<fw::Json>>>;

class PageCalls {
  public:
    explicit PageCalls(fw::Context context,
                       std::vector<std::shared_ptr<fw::Service>> services = {}) {
        fw::Builder builder([this](const fw::Context&) -> fw::Result<std::unique_ptr<fw::Runtime>> {
            auto runtime = std::make_unique<ThreadedRuntime>();
            m_runtime = runtime.get();
            return std::unique_ptr<fw::Runtime>(std::move(runtime));
        });
        for (auto& service : services) builder.service(std::move(service));
        fw::Result<fw::App> app = builder.build(std::move(context));
        if (!app) throw std::runtime_error(app.error());
        m_app.emplace(std::move(app).value());
    }

    fw::AppHandle app() const { return m_app->handle(); }
    ThreadedRuntime& runtime() { return *m_runtime; }

    // Calls without waiting; the answer lands in the returned slot.
    Answer start(fw::PageService& service, std::string operation, fw::Json args,
                 std::vector<fw::Scope> scopes = {}) {
        auto answer = std::make_shared<std::optional<fw::Result<fw::Json>>>();
        fw::PageCall call{main_page(), std::move(operation), std::move(args), std::move(scopes)};
        service.call(app(), call,
                     [answer](fw::Result<fw::Json> result) { answer->emplace(std::move(result)); });
        return answer;
    }

    fw::Result<fw::Json> wait(const Answer& answer) {
        EXPECT_TRUE(m_runtime->run_until([&] { return answer->has_value(); })) << "no answer";
        if (!answer->has_value()) return fw::error("no answer");
        return **answer;
    }

    fw::Result<fw::Json> call(fw::PageService& service, std::string operation, fw::Json args,
                              std::vector<fw::Scope> scopes = {}) {
        return wait(start(service, std::move(operation), std::move(args), std::move(scopes)));
    }

    static fw::Caller main_page() {
        return {"main", "main", true, true, "vara://localhost/index.html"};
    }

  private:
    ThreadedRuntime* m_runtime = nullptr;
    std::optional<fw::App> m_app;
};

// A scope allowing the URL patterns given.
inline fw::Scope allow(std::initializer_list<const char*> patterns) {
    fw::Scope scope;
    for (const char* p : patterns) scope.allow.push_back({{"url", p}});
    return scope;
}

}  // namespace test_support
