/*
 * Starts translations before handling the command line, returns that step's status if it has one,
 * and otherwise runs the shell.
 */
#include "framework/translations.h"
#include "gtk/gtk_runtime.h"
#include "lib/command_line.h"
#include "lib/edition.h"
#include "lib/run.h"

int main(int argc, char** argv) {
    fw::start_translations(shell::text_domain());
    if (const std::optional<int> status = shell::handle_command_line(argc, argv)) return *status;
    shell::run(make_gtk_runtime, shell::launch_link(argc, argv), shell::start_window(argc, argv));
}
