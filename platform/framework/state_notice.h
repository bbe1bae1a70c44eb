#pragma once

#include <filesystem>
#include <string>

namespace fw {

// The kinds of state that the shell keeps in the user's profile between runs.
enum class KeptState { WindowState, PermissionChoices, ZoomLevels };

// Says on stderr that a save of `kind` failed, in one line: "vara: cannot save the <kind>: <why>".
// Only the first failure of each kind in a run is told: a full or broken disk fails every later
// save the same way, and repeating it would tell the user nothing new. Nothing is told once the run
// has said that the profile cannot be written at all. Any thread may call it.
void tell_unsaved(KeptState kind, const std::string& why);

// Says once on stderr that nothing the run changes can be kept, because the profile folder `dir`
// cannot be written: "vara: cannot keep the state in <dir>: <why>; changes last for this run only".
void tell_profile_unwritable(const std::filesystem::path& dir, const std::string& why);

}  // namespace fw
