#pragma once

// The program's own texts in the user's language, through gettext: each program has a text domain
// of its own (its name), whose translations lie beside the program. Texts are looked up in that
// domain by name, as a library does, so that the toolkit's own texts and its right-to-left layout
// follow the user's language also where the program has no translation for it.

#include <filesystem>
#include <string>

namespace fw {

// Where the program at `program` finds its translations: the folder share/locale beside the folder
// that holds it, as /usr/bin/velmora finds /usr/share/locale. The build tree lays its programs'
// translations out the same way, so a program finds them installed or not, without a setting.
std::filesystem::path translations_folder(const std::filesystem::path& program);

// Takes the user's locale from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and binds
// `domain` to the translations of the running program, read in UTF-8. Called once, first thing in
// the process, before any text is translated.
void start_translations(const char* domain);

// The domain that start_translations bound; before it, one without translations.
const char* text_domain();

// `format` filled in as printf does, positional arguments ("%1$s") included: translated sentences
// may put the values in another order.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fw
