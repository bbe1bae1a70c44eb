/*
 * Answers the main window's new-window requests and runs the sign-in popups that some of them
 * open. Only a sign-in request can end in a created window; other URLs are loaded in the main
 * window, handed to the opener or dropped. Each popup's navigation handler knows the popup's
 * label, so it can close that popup and pass a URL back to the main window. Windows are looked up
 * by label at the moment of use, and one that is gone is skipped.
 */
#include <cassert>

#include "lib/navigation.h"
#include "lib/popups.h"

namespace shell {

fw::NewWindowHandler main_new_window_handler(fw::AppHandle app,
                                             std::shared_ptr<services::Opener> opener,
                                             fw::Url app_url) {
    return [app = std::move(app), opener = std::move(opener), app_url = std::move(app_url)](
               const std::string& text, const fw::WindowFeatures& features) {
        assert(app.is_main_thread());
        switch (decide_main_new_window(fw::Url::parse(text), app_url)) {
            case MainNewWindow::OpenSignInPopup:
                return open_sign_in_popup(app, app_url, features);
            case MainNewWindow::LoadInMain:
                // The main window is looked up for each request, since the handler holds no window
                // of its own; if it is gone, the URL is dropped.
                if (std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL))
                    main->navigate(text);
                break;
            case MainNewWindow::OpenExternally:
                open_externally(opener.get(), text);
                break;
            case MainNewWindow::Deny:
                break;
        }
        // Loading in the main window and opening externally end here as well: the URL has already
        // been dealt with, so the engine must not create a window for it.
        return fw::NewWindowResponse::deny();
    };
}

// The label is given both to the window and to its navigation handler, and the two must match,
// because the handler finds the popup to close by that label.
fw::WindowBuilder sign_in_popup_builder(const fw::AppHandle& app, const std::string& label,
                                        const std::optional<fw::Url>& app_url,
                                        const fw::WindowFeatures& features) {
    fw::WindowBuilder builder(app, label, fw::WindowUrl::external("about:blank"));
    builder.window_features(features)
        .title(std::string(POPUP_TITLE))
        .initialization_script(std::string(POPUP_SCRIPT))
        .on_navigation(popup_navigation_handler(app, label, app_url))
        .on_new_window(popup_new_window_handler())
        .on_permission(popup_permission_handler())
        // Set after the features, so the popup has this size whatever the page asked for.
        .inner_size(POPUP_WIDTH, POPUP_HEIGHT);
    return builder;
}

fw::NewWindowResponse open_sign_in_popup(const fw::AppHandle& app,
                                         const std::optional<fw::Url>& app_url,
                                         const fw::WindowFeatures& features) {
    // The number is spent even when the window then fails to build, so labels are never reused.
    const std::string label = next_popup_label();
    fw::Result<fw::Window> window = sign_in_popup_builder(app, label, app_url, features).build();
    // A failed build becomes a denial, so the result is dereferenced only when it holds a window.
    if (!window) return fw::NewWindowResponse::deny();
    return fw::NewWindowResponse::create(*window);
}

fw::NavigationHandler popup_navigation_handler(fw::AppHandle app, std::string label,
                                               std::optional<fw::Url> app_url) {
    return [app = std::move(app), label = std::move(label),
            app_url = std::move(app_url)](const std::string& text) {
        assert(app.is_main_thread());
        // Stays empty for a plain close; close_popup_task loads a page in the main window only
        // when this is set.
        std::optional<std::string> target;
        switch (decide_popup_navigation(fw::Url::parse(text), app_url)) {
            case PopupNavigation::Load:
                return fw::NavigationDecision::Load;
            case PopupNavigation::Cancel:
                return fw::NavigationDecision::Cancel;
            // Records the URL and then shares the closing path below. The popup's own navigation
            // is cancelled, so the URL loads in the main window instead.
            case PopupNavigation::CloseAndLoadInMain:
                target = text;
                [[fallthrough]];
            case PopupNavigation::Close:
                // The close it requests takes effect in the event loop, after this navigation has
                // been cancelled.
                close_popup_task(app, label, std::move(target))();
                return fw::NavigationDecision::Cancel;
        }
        // Reached only with a value outside the enum, since each listed case returns.
        return fw::NavigationDecision::Cancel;
    };
}

// Returns a task that owns copies of all it needs, so it can run after the caller's arguments are
// gone.
std::function<void()> close_popup_task(fw::AppHandle app, std::string label,
                                       std::optional<std::string> target) {
    return [app = std::move(app), label = std::move(label), target = std::move(target)] {
        // A popup that has already gone does not stop the target from loading in the main window.
        if (std::optional<fw::Window> popup = app.get_window(label)) popup->close();
        if (!target) return;
        if (std::optional<fw::Window> main = app.get_window(fw::MAIN_WINDOW_LABEL))
            main->navigate(*target);
    };
}

// Denies without looking at the URL, so a sign-in popup cannot open further windows, not even for
// a sign-in host.
fw::NewWindowHandler popup_new_window_handler() {
    return
        [](const std::string&, const fw::WindowFeatures&) { return fw::NewWindowResponse::deny(); };
}

// Denies each kind whatever the page, unlike the main window, where the app's own host may use the
// microphone, the camera and clipboard reading.
fw::PermissionHandler popup_permission_handler() {
    return [](const std::string&, fw::PermissionKind) { return fw::PermissionAnswer::Deny; };
}

}  // namespace shell
