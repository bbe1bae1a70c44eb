#pragma once

// Texts of the shell's own: _() marks a text and gives it in the user's language, from the
// program's text domain.

#include <libintl.h>

#include "framework/translations.h"

#define _(String) dgettext(fw::text_domain(), String)
