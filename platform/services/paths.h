#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/page_call.h"

namespace services {

using Getenv = std::function<const char*(const char*)>;

// The base folders of this desktop by name: "home", "config", "data", "local-data", "cache",
// "runtime", "temp", "font", and the application's own "app-config", "app-data",
// "app-local-data", "app-cache", "app-log". XDG variables count only when they name an absolute
// path, as the XDG rules say. The user's folders ("desktop", "document", ...) are not here: they
// come from the desktop's user-dirs configuration, which the service reads through GLib.
fw::Result<std::filesystem::path> base_dir(std::string_view name, std::string_view identifier,
                                           const Getenv& getenv);

// Path arithmetic as pages know it, on text: no file is looked at.
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
// The parts resolved from `cwd` towards the last absolute one, normalised.
std::string resolve_paths(const std::string& cwd, const std::vector<std::string>& parts);
std::string parent_folder(std::string_view path);
// The file name; `ext` is cut off its end when it ends with it and is not all of it.
std::string file_name(std::string_view path, std::string_view ext = {});
// The extension without its dot; empty when there is none.
std::string extension(std::string_view path);

// "resolve_directory" {directory, path?}, "resolve" {paths}, "normalize" {path}, "join" {paths},
// "dirname" {path}, "extname" {path}, "basename" {path, ext?}, "is_absolute" {path}.
class PathService final : public fw::PageService {
  public:
    std::string_view name() const override { return "path"; }
    void call(const fw::AppHandle& app, const fw::PageCall& call, fw::Reply reply) override;

  private:
    fw::Result<fw::Json> answer(const fw::AppHandle& app, const fw::PageCall& call);
};

}  // namespace services
