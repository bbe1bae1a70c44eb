#pragma once

#include <optional>
#include <string_view>

#include "framework/app.h"
#include "framework/url.h"

namespace shell {

// Written once the first-run page was offered; only its existence counts.
inline constexpr std::string_view FIRST_RUN_MARKER = ".first-run-done";
// The campaign pair naming the desktop family the shell runs on.
inline constexpr std::string_view CAMPAIGN_NAME = "utm_medium";
// The name of the operating-system family the shell runs on (campaign_linux.cpp, campaign_win.cpp).
extern const std::string_view CAMPAIGN_VALUE;

// The edition's first-run page ("firstRun" of the "desktop-web" settings section) with the campaign
// pair as its last query pair, replacing any pair of that name. Nothing when the setting is
// missing, not a string, not an absolute https URL or not a URL of the application.
std::optional<fw::Url> first_run_url(const fw::Json& settings, const fw::Url& app_url);

// Starts the main window on the first-run page when the profile shows no earlier launch (neither
// the marker nor a window-state file), and writes the marker unless it exists. Hosted mode only.
// True when the window starts on the first-run page.
bool first_run_decision(const fw::AppHandle& app, const fw::Url& app_url, fw::WindowConfig& entry);

}  // namespace shell
