#pragma once

// The shell's own texts: _() marks a text and gives it in the user's language, from the program's
// text domain.

#include <libintl.h>

#include "framework/translations.h"

#define _(String) dgettext(fw::text_domain(), String)
