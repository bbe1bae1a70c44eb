#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"

namespace shell {

struct EditionWindow {
    fw::WindowConfig config;
    // The window's address as the edition file gives it; none means the embedded page.
    std::optional<std::string> url;
};

// The edition's values as the build-time generator wrote them, before anything is checked.
struct EditionSource {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<EditionWindow> windows;
    std::string frontend_dist;
    std::vector<std::string> icons;
    fw::Json plugins = fw::Json::object();
    // Hosts that local pages may fetch from, in the two fetch scopes of the permission set.
    std::vector<std::string> fetch_scope_a, fetch_scope_b;
    std::string authors;
    std::string description;
    std::string package_name;
    fw::Assets assets;
    std::span<const std::uint8_t> icon_png;
};

// Generated from editions/web/<edition>.json at build time.
EditionSource edition_source();

// The gettext domain of the program's own texts: the program's name, fixed by the build.
const char* text_domain();

// The edition record and what travels with it. Fails when a window's address is not an absolute
// URL or the version is not a semantic version.
fw::Result<fw::Context> build_edition_record(const EditionSource& source);

}  // namespace shell
