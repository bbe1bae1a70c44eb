#pragma once

// Internal to the GTK backend: GLib's _() and N_() for the backend's own texts, in the program's
// text domain, and plural forms through g_dngettext(GETTEXT_PACKAGE, ...).

#include "framework/translations.h"

#define GETTEXT_PACKAGE (fw::text_domain())
#include <glib/gi18n-lib.h>
