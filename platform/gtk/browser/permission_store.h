#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/permission_file.h"
#include "framework/result.h"
#include "framework/window.h"

namespace fw::gtk {

// The user's answers to permission prompts, per site origin ("https://app.example.com") and kind,
// kept in a small JSON file: {"https://app.example.com": {"notifications": "allow", "geolocation":
// "block"}}. Only notifications and geolocation are remembered. Without a path the answers live in
// memory only.
class PermissionStore {
  public:
    // Reads the file; a missing or unreadable file, or one that does not parse, gives no answers.
    explicit PermissionStore(std::optional<std::filesystem::path> path);

    std::optional<bool> allowed(const std::string& origin, PermissionKind kind) const;
    // The origins with a remembered answer `allow` for `kind`.
    std::vector<std::string> origins(PermissionKind kind, bool allow) const;

    // Records an answer and writes the file at once, replacing it whole (never a half-written
    // file).
    Result<void> remember(const std::string& origin, PermissionKind kind, bool allow);
    // Drops every answer and writes the empty set.
    Result<void> forget_all();

    static bool remembered_kind(PermissionKind kind);

  private:
    Result<void> save() const;

    std::optional<std::filesystem::path> m_path;
    PermissionAnswers m_answers;
};

}  // namespace fw::gtk
