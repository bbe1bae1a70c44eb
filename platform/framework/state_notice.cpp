#include "framework/state_notice.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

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

void write_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void tell_unsaved(KeptState kind, const std::string& why) {
    Told& state = told();
    std::lock_guard lock(state.mutex);
    if (state.unwritable || !state.kinds.insert(kind).second) return;
    write_line(std::string("vara: cannot save the ") + kind_text(kind) + ": " + why + "\n");
}

void tell_profile_unwritable(const std::filesystem::path& dir, const std::string& why) {
    Told& state = told();
    std::lock_guard lock(state.mutex);
    if (std::exchange(state.unwritable, true)) return;
    write_line("vara: cannot keep the state in " + dir.string() + ": " + why +
               "; changes last for this run only\n");
}

}  // namespace fw
