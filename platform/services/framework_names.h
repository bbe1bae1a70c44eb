#pragma once

// The framework's names that the services' sources use throughout, as names of this namespace.
// Only sources include it: the headers write fw::, so that what they declare says where it is from.

#include "framework/page_call.h"
#include "framework/result.h"

namespace services {

using fw::AppHandle;
using fw::Error;
using fw::error;
using fw::Json;
using fw::ok;
using fw::PageCall;
using fw::Reply;
using fw::Result;

}  // namespace services
