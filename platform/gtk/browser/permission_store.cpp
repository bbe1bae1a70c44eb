/*
 * Holds the answers in a map that is read from the file once, at construction, and serves the
 * lookups afterwards. Changes go to the map first and are then written out through save(), so a
 * failed write still leaves the new state in effect for this run. kind_name() decides which kinds
 * take part: one without a name is neither looked up nor stored.
 */
#include "browser/permission_store.h"

#include <glib.h>

#include "profile_file.h"

namespace fw::gtk {
namespace {

const char* kind_name(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Notifications:
            return "notifications";
        case PermissionKind::Geolocation:
            return "geolocation";
        default:
            return nullptr;
    }
}

}  // namespace

PermissionStore::PermissionStore(std::optional<std::filesystem::path> path)
    : m_path(std::move(path)) {
    if (!m_path) return;
    g_autofree gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(m_path->c_str(), &text, &length, nullptr)) return;
    m_answers = parse_permission_answers(std::string_view(text, length));
}

bool PermissionStore::remembered_kind(PermissionKind kind) { return kind_name(kind) != nullptr; }

std::optional<bool> PermissionStore::allowed(const std::string& origin, PermissionKind kind) const {
    const char* name = kind_name(kind);
    if (!name) return std::nullopt;
    const auto site = m_answers.find(origin);
    if (site == m_answers.end()) return std::nullopt;
    const auto answer = site->second.find(name);
    if (answer == site->second.end()) return std::nullopt;
    return answer->second;
}

std::vector<std::string> PermissionStore::origins(PermissionKind kind, bool allow) const {
    std::vector<std::string> out;
    // An origin without an answer for this kind gives nullopt, which equals neither true nor
    // false, so it appears in neither list.
    for (const auto& [origin, answers] : m_answers)
        if (allowed(origin, kind) == allow) out.push_back(origin);
    return out;
}

Result<void> PermissionStore::remember(const std::string& origin, PermissionKind kind, bool allow) {
    const char* name = kind_name(kind);
    // Refused before the map or the file is touched.
    if (!name) return error("this permission is not remembered");
    m_answers[origin][name] = allow;
    return save();
}

Result<void> PermissionStore::forget_all() {
    m_answers.clear();
    return save();
}

Result<void> PermissionStore::save() const {
    // Without a path there is nothing to write, which counts as success.
    if (!m_path) return ok();
    return write_profile_file(*m_path, permission_answers_text(m_answers));
}

}  // namespace fw::gtk
