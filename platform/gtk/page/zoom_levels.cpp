/*
 * Steps a zoom factor along a fixed ladder and keeps the factors chosen per host in a JSON file.
 * The file is read once, when a ZoomLevels is built; after that, lookups use the map in memory,
 * and set_level updates the map and rewrites the whole file. Reading and setting apply the same
 * range test and both leave out 1.0, which a lookup returns for an unknown host.
 */
#include "page/zoom_levels.h"

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "framework/json.h"
#include "framework/state_notice.h"
#include "profile_file.h"

namespace fw::gtk {

namespace {

// Must stay ascending: both searches take the first match, and front and back serve as the limits.
constexpr std::array<double, 13> LEVELS = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double EPSILON = 0.001;

bool is_level(double value) {
    return std::isfinite(value) && value >= LEVELS.front() - EPSILON &&
           value <= LEVELS.back() + EPSILON;
}

}  // namespace

// From 1.2, In gives 1.25 and Out 1.1. The margin makes a value a hair off a step count as that
// step: In from 1.0995 gives 1.25, not 1.1.
double next_zoom_level(double current, ZoomStep step) {
    if (step == ZoomStep::In) {
        for (const double level : LEVELS)
            if (level > current + EPSILON) return level;
        return LEVELS.back();
    }
    for (auto it = LEVELS.rbegin(); it != LEVELS.rend(); ++it)
        if (*it < current - EPSILON) return *it;
    return LEVELS.front();
}

std::map<std::string, double> parse_zoom_levels(std::string_view text) {
    std::map<std::string, double> levels;
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return levels;
    // The type test comes first because get<double>() throws on a string.
    for (const auto& [host, value] : json.items())
        if (value.is_number() && is_level(value.get<double>()) &&
            std::abs(value.get<double>() - 1.0) > EPSILON)
            levels[host] = value.get<double>();
    return levels;
}

std::string zoom_levels_text(const std::map<std::string, double>& levels) {
    Json json = Json::object();
    for (const auto& [host, level] : levels) json[host] = level;
    return json.dump(2) + "\n";
}

ZoomLevels::ZoomLevels(std::filesystem::path file) : m_file(std::move(file)) {
    std::ifstream in(m_file);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    m_levels = parse_zoom_levels(text.str());
}

double ZoomLevels::level(const std::string& host) const {
    const auto it = m_levels.find(host);
    return it == m_levels.end() ? 1.0 : it->second;
}

void ZoomLevels::set_level(const std::string& host, double level) {
    if (host.empty() || !is_level(level)) return;
    if (std::abs(level - 1.0) <= EPSILON)
        m_levels.erase(host);
    else
        m_levels[host] = level;
    // The hosts the user visited are nobody else's business.
    if (Result<void> saved = write_profile_file(m_file, zoom_levels_text(m_levels)); !saved)
        tell_unsaved(KeptState::ZoomLevels, saved.error());
}

}  // namespace fw::gtk
