#pragma once

// Internal to the GTK backend: an icon in the desktop's status-notifier tray.

#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/result.h"

namespace fw::gtk {

// Fails with a text that says why when no tray host runs on the desktop's session bus.
Result<std::unique_ptr<TrayIcon>> make_tray_icon(const std::string& id);

}  // namespace fw::gtk
