#include "gtk/gtk_runtime.h"
#include "lib/run.h"

int main() { shell::run(fw::gtk::make_gtk_runtime); }
