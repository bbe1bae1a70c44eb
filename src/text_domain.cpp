// Compiled once for each edition's program, with the program's name as VARA_TEXT_DOMAIN: editions
// installed side by side never read each other's translations.
#include "lib/edition.h"

namespace shell {

const char* text_domain() { return VARA_TEXT_DOMAIN; }

}  // namespace shell
