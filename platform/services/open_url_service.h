#pragma once

#include <memory>

#include "framework/page_call.h"
#include "services/opener.h"

namespace services {

// "open_url" {url}: opens the URL with the desktop's default application through the opener (none
// refuses every call), when the call's scopes allow it.
class OpenUrlService final : public fw::PageService {
  public:
    explicit OpenUrlService(std::shared_ptr<Opener> opener) : m_opener(std::move(opener)) {}
    std::string_view name() const override { return "opener"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    std::shared_ptr<Opener> m_opener;
};

}  // namespace services
