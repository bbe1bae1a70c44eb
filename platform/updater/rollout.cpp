#include "updater/rollout.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <fstream>

namespace updater {

unsigned rollout_bucket(std::string_view machine_id, std::string_view version) {
    const std::string seed = std::string(machine_id) + "\n" + std::string(version);
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(seed.data()),
                       seed.size());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
    return static_cast<unsigned>(value % 100);
}

fw::Result<std::optional<unsigned>> manifest_rollout(const fw::Json& manifest) {
    if (!manifest.is_object() || !manifest.contains("rollout")) return std::optional<unsigned>();
    const fw::Json& rollout = manifest["rollout"];
    if (!rollout.is_number_integer() || rollout.get<std::int64_t>() < 0 ||
        rollout.get<std::int64_t>() > 100)
        return fw::error("the feed's \"rollout\" is not a whole number from 0 to 100");
    return std::optional<unsigned>(rollout.get<unsigned>());
}

bool rollout_takes(std::optional<unsigned> percentage, std::optional<unsigned> bucket) {
    if (!percentage || *percentage >= 100) return true;
    return bucket && *bucket < *percentage;
}

std::optional<std::string> read_machine_id() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (std::getline(in, id) && id.size() == 32 &&
            id.find_first_not_of("0123456789abcdef") == std::string::npos)
            return id;
    }
    return std::nullopt;
}

}  // namespace updater
