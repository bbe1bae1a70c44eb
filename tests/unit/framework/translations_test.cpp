#include "framework/translations.h"

#include <gtest/gtest.h>

namespace {

TEST(Translations, LieInShareLocaleBesideTheProgramsFolder) {
    const struct {
        const char* program;
        const char* folder;
    } cases[] = {
        {"/usr/bin/velmora", "/usr/share/locale"},
        {"/usr/local/bin/testbed", "/usr/local/share/locale"},
        {"/home/dev/vara/build/src/velmora", "/home/dev/vara/build/share/locale"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::translations_folder(c.program), c.folder) << c.program;
}

TEST(Translations, FormatTextFillsInAsPrintfDoesAlsoInAnotherOrder) {
    EXPECT_EQ(fw::format_text("%s %s is ready.", "Velmora", "1.0.2"), "Velmora 1.0.2 is ready.");
    // A translation may put the values in another order.
    EXPECT_EQ(fw::format_text("%2$s: %1$s", "report.txt", "downloaded"), "downloaded: report.txt");
    EXPECT_EQ(fw::format_text("%u matches (%d%%)", 7u, 50), "7 matches (50%)");
    EXPECT_EQ(fw::format_text("%s", ""), "");
    const std::string long_name(5000, 'x');
    EXPECT_EQ(fw::format_text("Downloading %s", long_name.c_str()), "Downloading " + long_name);
}

}  // namespace
