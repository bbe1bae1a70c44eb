#include "window_state.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "framework/files.h"
#include "framework/state_notice.h"

namespace window_state {

namespace {

// The window's configured minimum size, when its label has an entry in the application's
// configuration. The window system enforces it too; the restore keeps a saved size above it.
Size minimum_size(const fw::AppHandle& app, const std::string& label) {
    const auto& windows = app.config().windows;
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&](const fw::WindowConfig& w) { return w.label == label; });
    if (found == windows.end()) return {};
    const auto side = [](const std::optional<double>& value) {
        return value && *value > 0 ? std::uint32_t(std::lround(*value)) : 0u;
    };
    return {side(found->min_width), side(found->min_height)};
}

}  // namespace

fw::Result<void> WindowStateStore::setup(const fw::AppHandle& app, const fw::Json* /*section*/) {
    // No folder or no readable file means nothing was saved yet; that is not an error.
    const auto dir = app.app_config_dir();
    if (!dir) return fw::ok();
    std::ifstream in(*dir / m_options.file_name, std::ios::binary);
    if (!in) return fw::ok();
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Entries entries = in.bad() ? Entries{} : parse_entries(text);
    // The text is parsed before the lock is taken, so the lock covers only the move into the
    // cache.
    std::lock_guard lock(m_mutex);
    m_cache = std::move(entries);
    return fw::ok();
}

void WindowStateStore::on_window_created(const fw::Window& window) {
    assert(window.app().is_main_thread());
    if (!m_options.tracks(window.label())) return;
    std::optional<Entry> saved;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_cache.find(window.label()); it != m_cache.end() && !it->second.empty())
            saved = it->second;
    }

    if (saved) {
        const RestorePlan plan =
            plan_restore(*saved, m_options.flags, minimum_size(window.app(), window.label()),
                         window.app().monitors());
        if (plan.decorated) window.set_decorated(*plan.decorated);
        if (plan.position) window.set_position(plan.position->x, plan.position->y);
        if (plan.size) window.set_inner_size(plan.size->width, plan.size->height);
        if (plan.maximize) window.set_maximized(true);
        if (plan.fullscreen) window.set_fullscreen(*plan.fullscreen);
    } else {
        Entry entry;
        refresh(entry, m_options.flags, window.geometry());
        std::lock_guard lock(m_mutex);
        m_cache.insert_or_assign(window.label(), entry);
    }
    // Shown whatever the entry says: a window saved as hidden would otherwise come back as a
    // running application without any window to use.
    window.show_and_focus();
}

void WindowStateStore::on_window_event(const fw::Window& window, const fw::WindowEvent& event) {
    assert(window.app().is_main_thread());
    using Kind = fw::WindowEventKind;
    if (event.kind != Kind::Resized && event.kind != Kind::Moved &&
        event.kind != Kind::CloseRequested)
        return;
    if (!m_options.tracks(window.label())) return;
    const fw::WindowGeometry now = window.geometry();
    std::lock_guard lock(m_mutex);
    Entry& entry = m_cache[window.label()];
    switch (event.kind) {
        case Kind::Resized:
            follow_resize(entry, m_options.flags, now);
            break;
        case Kind::Moved:
            follow_move(entry, m_options.flags, now);
            break;
        default:
            refresh(entry, m_options.flags, now);
            break;
    }
}

void WindowStateStore::on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
    if (event.kind != fw::RunEventKind::Exit) return;
    if (fw::Result<void> saved = save(app, m_options.flags); !saved)
        fw::tell_unsaved(fw::KeptState::WindowState, saved.error());
}

fw::Result<void> WindowStateStore::save(const fw::AppHandle& app, std::uint32_t flags) {
    const std::filesystem::path dir = FW_TRY(app.app_config_dir());

    std::vector<std::pair<std::string, fw::WindowGeometry>> live;
    for (const std::string& label : app.window_labels()) {
        if (!m_options.tracks(label)) continue;
        if (auto window = app.get_window(label)) live.emplace_back(label, window->geometry());
    }

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fw::error("cannot create " + dir.string() + ": " + ec.message());

    std::string text;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [label, now] : live) refresh(m_cache[label], flags, now);
        text = serialise_entries(m_cache);
    }
    return fw::replace_file(dir / m_options.file_name, text, fw::FileAccess::Shared);
}

// Returns a copy made under the lock, so the caller can walk it while events go on changing the
// cache.
Entries WindowStateStore::entries() const {
    std::lock_guard lock(m_mutex);
    return m_cache;
}

}  // namespace window_state
