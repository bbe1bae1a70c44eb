#include "gtk/gtk_runtime.h"
#include "lib/command_line.h"
#include "lib/run.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = shell::handle_command_line(argc, argv)) return *status;
    shell::run(make_gtk_runtime, shell::launch_link(argc, argv));
}
