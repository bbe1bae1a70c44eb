#include "first_run.h"

#include <filesystem>
#include <fstream>

#include "lib/main_window.h"
#include "lib/navigation.h"

namespace shell {

namespace {

constexpr std::string_view SETTINGS_SECTION = "desktop-web";
constexpr std::string_view SETTING_KEY = "firstRun";

// Best effort: a failure leaves the profile as it was, and the next launch decides afresh.
void write_marker(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return;
    std::ofstream(dir / FIRST_RUN_MARKER, std::ios::binary | std::ios::trunc) << "1";
}

}  // namespace

std::optional<fw::Url> first_run_url(const fw::Json& settings, const fw::Url& app_url) {
    if (!settings.is_object()) return std::nullopt;
    const auto section = settings.find(SETTINGS_SECTION);
    if (section == settings.end() || !section->is_object()) return std::nullopt;
    const auto setting = section->find(SETTING_KEY);
    if (setting == section->end() || !setting->is_string()) return std::nullopt;

    std::optional<fw::Url> url = fw::Url::parse(setting->get<std::string>());
    if (!url || url->scheme() != "https" || !is_own_url(*url, app_url)) return std::nullopt;

    std::vector<fw::QueryPair> pairs;
    for (fw::QueryPair& pair : url->query_pairs())
        if (pair.first != CAMPAIGN_NAME) pairs.push_back(std::move(pair));
    pairs.emplace_back(CAMPAIGN_NAME, CAMPAIGN_VALUE);
    return url->with_query_pairs(pairs);
}

bool first_run_decision(const fw::AppHandle& app, const fw::Url& app_url, fw::WindowConfig& entry) {
    const fw::Result<std::filesystem::path> dir = app.app_config_dir();
    if (!dir) return false;
    const std::filesystem::path marker = *dir / FIRST_RUN_MARKER;

    bool shown = false;
    const bool launched_before = file_exists(*dir / WINDOW_STATE_FILE);
    if (!launched_before && !file_exists(marker)) {
        if (std::optional<fw::Url> url = first_run_url(app.config().plugins, app_url)) {
            entry.url = fw::WindowUrl::external(url->text());
            shown = true;
        }
    }
    if (!file_exists(marker)) write_marker(*dir);
    return shown;
}

}  // namespace shell
