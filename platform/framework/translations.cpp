/*
 * Binds the running program to its gettext translations and formats texts with printf rules.
 * start_translations keeps the caller's domain pointer, not a copy, so that string must stay alive
 * while text_domain hands it out.
 */
#include "framework/translations.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <system_error>

namespace fw {

namespace {

const char* bound_domain = "vara-untranslated";

}  // namespace

std::filesystem::path translations_folder(const std::filesystem::path& program) {
    return program.parent_path().parent_path() / "share" / "locale";
}

void start_translations(const char* domain) {
    std::setlocale(LC_ALL, "");
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without its own path the program reads gettext's default folder, /usr/share/locale.
    if (!ec) bindtextdomain(domain, translations_folder(program).c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    bound_domain = domain;
}

const char* text_domain() { return bound_domain; }

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(std::size_t(length));
        // The length excludes the terminator: "ab" measures 2, and 3 bytes are written, the last
        // over the string's own null.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

}  // namespace fw
