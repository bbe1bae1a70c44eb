#pragma once

#include "framework/service.h"

namespace http {

// The HTTP fetch service offered to local pages through the page bridge.
class HttpService final : public fw::Service {
public:
    std::string_view name() const override { return "http"; }
};

}  // namespace http
