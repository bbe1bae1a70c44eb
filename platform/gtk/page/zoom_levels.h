#pragma once

// Internal to the GTK backend: page zoom, remembered per host in a small JSON file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fw::gtk {

enum class ZoomStep { In, Out };

// The next level from `current` on the usual ladder of levels (30 % to 300 %); a level between two
// steps goes to the neighbouring step, the ends stay where they are.
double next_zoom_level(double current, ZoomStep step);

// The levels by host in the file's text {"host": level, ...}; a text that does not parse gives
// none, and entries that are not a sensible level or are 100 % are dropped.
std::map<std::string, double> parse_zoom_levels(std::string_view text);

// The file's text for `levels`: two-space indentation, ending in a newline.
std::string zoom_levels_text(const std::map<std::string, double>& levels);

// Levels by host; a host at 100 % has no entry. The file is {"host": level, ...}; a missing or
// unreadable file is an empty one, and entries that are not a sensible level are dropped.
class ZoomLevels {
  public:
    explicit ZoomLevels(std::filesystem::path file);

    double level(const std::string& host) const;
    // Remembers the level and writes the file; a failed write keeps the level for this run and is
    // told on stderr (once per run).
    void set_level(const std::string& host, double level);

  private:
    std::filesystem::path m_file;
    std::map<std::string, double> m_levels;
};

}  // namespace fw::gtk
