// Spell checking in a real web context (which needs the test display).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtk/user_languages.h"

namespace {

// The engine checks spelling in the locale's languages that have a dictionary installed (the test
// set-up installs German, and Finnish is not installed). The engine keeps one spell checker for the
// whole process, so each case replaces the one before.
TEST(UserLanguages, SpellCheckingUsesTheInstalledDictionariesOfTheLocale) {
    struct Case {
        const char* language;
        std::vector<std::string> dictionaries;
    };
    const Case cases[] = {
        {"de_DE", {"de_DE"}},
        {"fi_FI:de_DE", {"de_DE"}},
        {"fi_FI", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        g_setenv("LANGUAGE", c.language, TRUE);
        g_autoptr(WebKitWebContext) context = webkit_web_context_new();
        fw::gtk::apply_user_languages(context);
        EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context));
        std::vector<std::string> loaded;
        if (const char* const* list = webkit_web_context_get_spell_checking_languages(context))
            for (; *list; ++list) loaded.emplace_back(*list);
        // The engine may add a dictionary's own region variants; the ones asked for must be there.
        for (const std::string& wanted : c.dictionaries)
            EXPECT_NE(std::find(loaded.begin(), loaded.end(), wanted), loaded.end()) << wanted;
        if (c.dictionaries.empty()) {
            EXPECT_EQ(loaded, std::vector<std::string>{});
        }
    }
    g_unsetenv("LANGUAGE");
}

}  // namespace
