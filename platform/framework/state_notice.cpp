/*
 * Limits save-failure messages to one for each kind and one for the whole profile. Both functions
 * share a single process-wide record and hold its mutex while they check, mark and print. The
 * profile message, once given, silences the others.
 */
#include "framework/state_notice.h"

#include <mutex>
#include <set>
#include <utility>

#include "framework/diagnostics.h"

namespace fw {

namespace {

struct Told {
    std::mutex mutex;
    std::set<KeptState> kinds;
    bool unwritable = false;
};

Told& told() {
    static Told instance;
    return instance;
}

const char* kind_text(KeptState kind) {
    switch (kind) {
        case KeptState::WindowState:
            return "window state";
        case KeptState::PermissionChoices:
            return "permission choices";
        case KeptState::ZoomLevels:
            return "zoom levels";
    }
    return "state";
}

}  // namespace

void tell_unsaved(KeptState kind, const std::string& why) {
    Told& state = told();
    std::lock_guard lock(state.mutex);
    // insert gives second as false for a kind already in the set, so a second ZoomLevels failure
    // returns here.
    if (state.unwritable || !state.kinds.insert(kind).second) return;
    diagnose(Voice::Shell, std::string("cannot save the ") + kind_text(kind) + ": " + why);
}

void tell_profile_unwritable(const std::filesystem::path& dir, const std::string& why) {
    Told& state = told();
    std::lock_guard lock(state.mutex);
    // exchange sets the flag and yields its old value, so only the first call goes on.
    if (std::exchange(state.unwritable, true)) return;
    diagnose(Voice::Shell, "cannot keep the state in " + dir.string() + ": " + why +
                               "; changes last for this run only");
}

}  // namespace fw
