/*
 * Checks how a list of locale names becomes language tags for pages and dictionary names for the
 * spell checker; the names are passed in directly, so the machine's own environment plays no part.
 */
#include "gtk/user_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Lists as GLib makes them from the environment, and what pages and the spell checker are told.
TEST(UserLanguages, FollowTheLocaleNamesInTheirOrder) {
    struct Case {
        const char* what;
        Names names;
        Names tags, dictionaries;
    };
    // In the first row de_DE.UTF-8 loses its encoding and gives de-DE and de_DE, the plain de_DE
    // after it is then a repeat, de stands for itself and C adds nothing. Dictionaries keep the
    // underscore where tags take a hyphen.
    const Case cases[] = {
        {"LANG=de_DE.UTF-8",
         {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"},
         {"de-DE", "de"},
         {"de_DE", "de"}},
        {"LANGUAGE=pt_BR:fr",
         {"pt_BR", "pt", "fr", "C"},
         {"pt-BR", "pt", "fr"},
         {"pt_BR", "pt", "fr"}},
        {"a modifier and a region code",
         {"ca_ES.UTF-8@valencia", "es_419", "ast"},
         {"ca-ES", "es-419", "ast"},
         {"ca_ES", "es_419", "ast"}},
        {"repeats kept once, first place",
         {"fr_FR", "fr", "fr_FR.UTF-8", "fr"},
         {"fr-FR", "fr"},
         {"fr_FR", "fr"}},
        {"C and POSIX name no language", {"C.UTF-8", "C", "POSIX"}, {}, {}},
        {"malformed names are skipped",
         {"", "e", "english", "DE_de", "de_Deutschland", "de_1", "de-DE", "../de", "it_IT"},
         {"it-IT"},
         {"it_IT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fw::gtk::UserLanguages languages = fw::gtk::user_languages(c.names);
        EXPECT_EQ(languages.tags, c.tags);
        EXPECT_EQ(languages.dictionaries, c.dictionaries);
    }
}

}  // namespace
