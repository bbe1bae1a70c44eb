#include "edition.h"

#include "framework/url.h"
#include "lib/window_icon.h"

namespace shell {

fw::Result<fw::Context> build_edition_record(const EditionSource& source) {
    fw::Context context;
    fw::AppConfig& config = context.config;
    config.product_name = source.product_name;
    config.version = source.version;
    config.identifier = source.identifier;

    for (const EditionWindow& window : source.windows) {
        fw::WindowConfig entry = window.config;
        if (window.url) {
            if (!fw::Url::parse(*window.url))
                return fw::error("invalid window url `" + *window.url + "`: not an absolute URL");
            entry.url = fw::WindowUrl::external(*window.url);
        }
        config.windows.push_back(std::move(entry));
    }

    config.frontend_dist = source.frontend_dist;
    config.icons = source.icons;
    config.plugins = source.plugins;

    context.default_window_icon = load_default_window_icon(source.icon_png);

    fw::SemVer version = FW_TRY(fw::SemVer::parse(source.version));
    context.package_info = fw::PackageInfo{source.product_name, std::move(version), source.authors,
                                           source.description, source.package_name};
    context.assets = source.assets;
    context.permissions = fw::edition_permissions(source.fetch_scope_a, source.fetch_scope_b);
    return context;
}

}  // namespace shell
