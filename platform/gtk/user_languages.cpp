/*
 * Turns locale names into two parallel lists, one for pages and one for spelling dictionaries, and
 * gives them to the engine. Each name is parsed, dropped if it names no language, and added in
 * both spellings unless already there, so the order of preference is kept.
 */
#include "user_languages.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace fw::gtk {

namespace {

struct Locale {
    std::string language;   // "de"
    std::string territory;  // "DE", or empty
};

bool all_of(std::string_view text, int (*is)(int)) {
    // Goes through unsigned char because the ctype functions are undefined for negative values
    // other than EOF.
    return std::all_of(text.begin(), text.end(), [is](unsigned char c) { return is(c) != 0; });
}

// language[_territory][.codeset][@modifier], with a two- or three-letter language and a two-letter
// or three-digit territory.
std::optional<Locale> parse_locale(std::string_view name) {
    // "de_DE.UTF-8" is cut to "de_DE", and "C.UTF-8" to "C", which then fails the length check
    // below.
    name = name.substr(0, name.find_first_of(".@"));
    const std::string_view language = name.substr(0, name.find('_'));
    const std::string_view territory =
        language.size() < name.size() ? name.substr(language.size() + 1) : std::string_view{};
    if (language.size() < 2 || language.size() > 3 || !all_of(language, islower))
        return std::nullopt;
    const bool territory_ok = territory.empty() ||
                              (territory.size() == 2 && all_of(territory, isupper)) ||
                              (territory.size() == 3 && all_of(territory, isdigit));
    if (!territory_ok) return std::nullopt;
    return Locale{std::string(language), std::string(territory)};
}

// "de_DE.UTF-8" and "de_DE" both give "de-DE"; the first one keeps its place. The linear search
// suits such short lists.
void add_once(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

UserLanguages user_languages(const std::vector<std::string>& locale_names) {
    UserLanguages languages;
    for (const std::string& name : locale_names) {
        const std::optional<Locale> locale = parse_locale(name);
        if (!locale) continue;
        const bool national = !locale->territory.empty();
        add_once(languages.tags,
                 national ? locale->language + "-" + locale->territory : locale->language);
        add_once(languages.dictionaries,
                 national ? locale->language + "_" + locale->territory : locale->language);
    }
    return languages;
}

void apply_user_languages(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    const UserLanguages languages = user_languages(names);
    // The returned pointers borrow from the strings in `languages`, which has to outlive the
    // engine calls below. The closing null is how the engine finds the end.
    const auto c_list = [](const std::vector<std::string>& items) {
        std::vector<const char*> list;
        for (const std::string& item : items) list.push_back(item.c_str());
        list.push_back(nullptr);
        return list;
    };
    // Left alone, the engine would name the C locale itself ("C") to pages.
    if (languages.tags.empty()) {
        const char* const english[] = {"en-US", nullptr};
        webkit_web_context_set_preferred_languages(context, english);
        return;
    }
    webkit_web_context_set_preferred_languages(context, c_list(languages.tags).data());
    webkit_web_context_set_spell_checking_languages(context, c_list(languages.dictionaries).data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace fw::gtk
