#pragma once

#include <memory>

#include "framework/backend.h"
#include "framework/config.h"
#include "framework/result.h"

// Opens the display and prepares the web engine; fits fw::RuntimeFactory. Call it on the thread
// that will run the event loop. Fails when no display can be opened.
fw::Result<std::unique_ptr<fw::Runtime>> make_gtk_runtime(const fw::Context& context);
