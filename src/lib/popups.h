#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/url.h"
#include "framework/window.h"

namespace shell {

// A host that can never resolve. A popup's navigation to it, under any scheme, closes the popup.
inline constexpr std::string_view CLOSE_SENTINEL_HOST = "vara-close-popup.invalid";
inline constexpr std::string_view CLOSE_SENTINEL_URL = "https://vara-close-popup.invalid/";

// Runs in each new top-level document of a sign-in popup that a page opened: window.close becomes a
// navigation to CLOSE_SENTINEL_URL, which the popup's navigation handler turns into a real close.
// Inert in frames and in windows without an opener.
extern const std::string_view POPUP_SCRIPT;

inline constexpr double POPUP_WIDTH = 520;
inline constexpr double POPUP_HEIGHT = 680;
inline constexpr std::string_view POPUP_TITLE = "Sign in";
inline constexpr std::string_view POPUP_LABEL_PREFIX = "signin-";

// Numbers the sign-in popups of this process, from 0. Only ever increased.
extern std::atomic<std::uint64_t> popup_counter;

// "signin-<number>" in decimal.
std::string popup_label(std::uint64_t number);
// Spends the next number of popup_counter and returns its label.
std::string next_popup_label();

enum class PopupNavigation { Load, Cancel, Close, CloseAndLoadInMain };

// A sign-in popup's decision for a navigation to `url` (nothing when it did not parse). A popup
// loads only sign-in, Supabase and Google support pages; the close sentinel closes it, and an https
// page on the app host closes it and loads in the main window instead.
PopupNavigation decide_popup_navigation(const std::optional<fw::Url>& url,
                                        const std::optional<fw::Url>& app_url);

// Builds a sign-in popup as the target of a new-window request of the main window's page: create
// with the window, or deny when it cannot be built. The engine loads the requested URL into it.
fw::NewWindowResponse open_sign_in_popup(const fw::AppHandle& app,
                                         const std::optional<fw::Url>& app_url,
                                         const fw::WindowFeatures& features);
// The description open_sign_in_popup builds, for a label already taken.
fw::WindowBuilder sign_in_popup_builder(const fw::AppHandle& app, const std::string& label,
                                        const std::optional<fw::Url>& app_url,
                                        const fw::WindowFeatures& features);

fw::NavigationHandler popup_navigation_handler(fw::AppHandle app, std::string label,
                                               std::optional<fw::Url> app_url);
// Closes the popup labelled `label`, then, with a target, navigates the main window to it. Meant
// for AppHandle::run_on_main_thread; missing windows and failures are ignored.
std::function<void()> close_popup_task(fw::AppHandle app, std::string label,
                                       std::optional<std::string> target);
// A popup opens no further windows and is granted no permission.
fw::NewWindowHandler popup_new_window_handler();
fw::PermissionHandler popup_permission_handler();

}  // namespace shell
