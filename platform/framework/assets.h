#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fw {

// One embedded file: its absolute path ("/index.html") and its Brotli-compressed bytes.
struct AssetEntry {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
};

// The embedded page table. Lookups are exact on the path and may run on any thread at once.
class Assets {
  public:
    Assets() = default;
    explicit Assets(std::span<const AssetEntry> entries) : m_entries(entries) {}

    // The decompressed bytes of the entry whose path equals `path`, or nothing (also when the
    // stored data is corrupt or ends early).
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  private:
    std::span<const AssetEntry> m_entries;
};

}  // namespace fw
