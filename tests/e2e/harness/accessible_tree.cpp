// vara-e2e-accessible PID: prints the accessible objects of the windows of the program PID as the
// desktop's accessibility bus (at-spi) holds them, one per line, in tree order:
//   depth TAB role TAB name TAB text TAB showing TAB x TAB y TAB width TAB height
// with the position and size in screen pixels. Tabs and line breaks in names and texts become
// spaces. Exit status 1 when no program with that PID is on the bus.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string one_line(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

std::string text_of(AtspiAccessible* accessible) {
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text) return {};
    const gint length = atspi_text_get_character_count(text, nullptr);
    gchar* content = length > 0 ? atspi_text_get_text(text, 0, length, nullptr) : nullptr;
    std::string out = one_line(content);
    g_free(content);
    g_object_unref(text);
    return out;
}

void print(AtspiAccessible* accessible, int depth) {
    gchar* role = atspi_accessible_get_role_name(accessible, nullptr);
    gchar* name = atspi_accessible_get_name(accessible, nullptr);
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    AtspiRect box{};
    if (AtspiComponent* component = atspi_accessible_get_component_iface(accessible)) {
        if (AtspiRect* extents =
                atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            box = *extents;
            g_free(extents);
        }
        g_object_unref(component);
    }
    std::printf("%d\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\n", depth, one_line(role).c_str(),
                one_line(name).c_str(), text_of(accessible).c_str(), showing ? 1 : 0, box.x, box.y,
                box.width, box.height);
    if (states) g_object_unref(states);
    g_free(role);
    g_free(name);
    const gint children = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < children; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr)) {
            print(child, depth + 1);
            g_object_unref(child);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vara-e2e-accessible PID\n");
        return 2;
    }
    const guint pid = guint(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() < 0) {
        std::fprintf(stderr, "vara-e2e-accessible: no accessibility bus\n");
        return 1;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    bool found = false;
    const gint applications = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (gint i = 0; i < applications && !found; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == pid) {
            found = true;
            print(application, 0);
        }
        g_object_unref(application);
    }
    std::fflush(stdout);
    if (!found)
        std::fprintf(stderr, "vara-e2e-accessible: no program %u on the accessibility bus\n", pid);
    return found ? 0 : 1;
}
