#include "gtk/gtk_runtime.h"
#include "lib/run.h"

int main() { shell::run(make_gtk_runtime); }
