#pragma once

#include <string>

namespace fw {

// The kinds of state that the shell keeps in the user's profile between runs.
enum class KeptState { WindowState, PermissionChoices, ZoomLevels };

// Says on stderr that a save of `kind` failed, in one line: "vara: cannot save the <kind>: <why>".
// Only the first failure of each kind in a run is told: a full or broken disk fails every later save
// the same way, and repeating it would tell the user nothing new. Any thread may call it.
void tell_unsaved(KeptState kind, const std::string& why);

}  // namespace fw
