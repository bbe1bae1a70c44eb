#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace fw::gtk {

// The languages of the user's locale, most wanted first: as language tags for what pages are told
// (Accept-Language, navigator.languages), e.g. "de-DE", "de", and as the names spelling
// dictionaries go by, e.g. "de_DE", "de".
struct UserLanguages {
    std::vector<std::string> tags;
    std::vector<std::string> dictionaries;
};

// From locale names as GLib lists them for the user's LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// ("de_DE.UTF-8", "de_DE", "de", "C"): the C and POSIX locales and malformed names name no
// language.
UserLanguages user_languages(const std::vector<std::string>& locale_names);

// Tells the engine the user's languages and turns spell checking on in them. A locale that names no
// language gets pages in American English and no spell checking; a language without an installed
// dictionary is checked by none.
void apply_user_languages(WebKitWebContext* context);

}  // namespace fw::gtk
