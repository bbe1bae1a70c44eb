#pragma once

#include "framework/page_call.h"

namespace services {

// "open_url" {url}: opens the URL with the desktop's default application through the registered
// OpenerService, when the call's scopes allow it.
class OpenUrlService final : public fw::PageService {
public:
    std::string_view name() const override { return "opener"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;
};

}  // namespace services
