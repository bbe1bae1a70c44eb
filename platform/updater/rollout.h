#pragma once

// Staged rollout of a feed's release: a copy takes a release whose entry names a "rollout"
// percentage only when its bucket, a stable hash of the machine's id and the release's version,
// falls below that percentage. The bucket of a machine for a version never changes, so raising the
// percentage reaches more machines and never takes the release back from one that had it.

#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace updater {

// The machine's bucket for `version`, 0 to 99: the first eight bytes of the SHA-256 of the machine
// id, a newline and the version, as a big-endian number, modulo 100.
unsigned rollout_bucket(std::string_view machine_id, std::string_view version);

// The manifest's "rollout": none when absent; an error unless a whole number from 0 to 100.
fw::Result<std::optional<unsigned>> manifest_rollout(const fw::Json& manifest);

// Whether a machine in `bucket` takes a release rolled out to `percentage`; every machine takes
// one without a rollout. A machine without an id (`bucket` none) waits for the full rollout.
bool rollout_takes(std::optional<unsigned> percentage, std::optional<unsigned> bucket);

// The machine's id from /etc/machine-id (or D-Bus's copy of it), none when neither holds one.
std::optional<std::string> read_machine_id();

}  // namespace updater
