/*
 * Checks the two steps that turn a suggested download name into a file name: cleaning the text,
 * then picking a name that is not taken. Both functions run over tables of input and expected
 * output, and lengths count bytes of UTF-8, with 255 as the limit. The second step asks about
 * taken names through a callback, so no test here touches a real folder.
 */
#include "gtk/browser/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using fw::gtk::sanitize_download_name;
using fw::gtk::unique_download_name;

TEST(DownloadName, SuggestedNamesBecomeSafeFileNames) {
    struct Case {
        std::string suggested, expected;
    };
    // Separators and invalid bytes become one underscore apiece, while control characters vanish.
    // For "../../etc/passwd" the leading dots go and the three slashes turn into underscores,
    // giving "_.._etc_passwd". When nothing is left, the name falls back to "download".
    const Case cases[] = {
        {"invoice.pdf", "invoice.pdf"},
        {"Rechnung März 2026.pdf", "Rechnung März 2026.pdf"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..\\..\\boot.ini", "_.._boot.ini"},
        {".bashrc", "bashrc"},
        {"...hidden.txt", "hidden.txt"},
        {"  . spaced.txt", "spaced.txt"},
        {"a/b", "a_b"},
        {"tab\tand\nnewline\x7f.txt", "tabandnewline.txt"},
        {"bell\x07.txt", "bell.txt"},
        {"trailing dots...", "trailing dots"},
        {"bad\xff\xfe"
         "bytes.txt",
         "bad__bytes.txt"},
        // Overlong forms, surrogates and cut sequences are not characters either: each byte goes.
        {"over\xc0\xaflong.txt", "over__long.txt"},
        {"sur\xed\xa0\x80rogate.txt", "sur___rogate.txt"},
        {"cut\xe2\x82", "cut__"},
        {"", "download"},
        {"..", "download"},
        {"/", "_"},
        {". . .", "download"},
        {"\x01\x02", "download"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesAreCutOnACharacterKeepingTheExtension) {
    const std::string long_stem(300, 'a');
    // 251 bytes of stem plus the 4 of ".pdf" make exactly 255, so the stem pays for the cut and
    // the extension stays whole.
    EXPECT_EQ(sanitize_download_name(long_stem + ".pdf"), std::string(251, 'a') + ".pdf");
    // "ä" is two bytes: a cut in its middle would leave invalid UTF-8.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "ä";
    // The stem may take 255 - 4 = 251 bytes, which falls inside the 126th umlaut, so the cut moves
    // back to 250.
    const std::string cut = sanitize_download_name(umlauts + ".txt");
    EXPECT_EQ(cut.size(), 254u);  // 125 umlauts (250 bytes) and ".txt"
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    // An extension this long cannot be kept whole, so here the 255-byte limit wins over the
    // extension.
    EXPECT_EQ(sanitize_download_name("x." + std::string(300, 'e')).size(), 255u);
}

TEST(DownloadName, ExistingNamesGetTheFirstFreeNumber) {
    struct Case {
        std::string name;
        std::set<std::string> existing;
        std::string expected;
    };
    // The number goes before the last dot, hence "archive.tar (1).gz". A taken "report (1).pdf"
    // does not matter while "report.pdf" itself is free.
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}, "report (3).pdf"},
        {"report.pdf", {"report (1).pdf"}, "report.pdf"},
        {"README", {"README"}, "README (1)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unique_download_name(
                      c.name, [&](const std::string& n) { return c.existing.contains(n); }),
                  c.expected)
            << c.name;
    const std::string longest = std::string(251, 'b') + ".pdf";
    // The suffix " (1)" needs 4 bytes, so the stem shrinks from 251 to 247 and the result is still
    // 255 bytes long.
    EXPECT_EQ(unique_download_name(longest, [&](const std::string& n) { return n == longest; }),
              std::string(247, 'b') + " (1).pdf");
}

}  // namespace
