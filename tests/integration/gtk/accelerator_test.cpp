/*
 * Checks the translation of accelerator texts to GTK's syntax with two tables: texts that give an
 * exact string, and texts that give no value.
 */
#include "gtk/menus/accelerator.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    std::optional<std::string> expected;
};

TEST(GtkAccelerator, TranslatesTextsToGtkSyntax) {
    // Modifiers come out in a fixed order whatever the order in the text: "Shift+CmdOrCtrl+h" and
    // "CmdOrCtrl+Shift+H" both give "<Control><Shift>h". Names match in any case, and letter keys
    // become lower case.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+H", "<Control><Shift>h"},
        {"CmdOrCtrl+R", "<Control>r"},
        {"CommandOrControl+Q", "<Control>q"},
        {"ctrl+alt+delete", "<Control><Alt>Delete"},
        {"Shift+CmdOrCtrl+h", "<Control><Shift>h"},
        {"Alt+F4", "<Alt>F4"},
        {"F11", "F11"},
        {"F24", "F24"},
        {"Super+Space", "<Super>space"},
        {"CmdOrCtrl+Plus", "<Control>plus"},
        {"CmdOrCtrl+-", "<Control>minus"},
        {"Ctrl+PageDown", "<Control>Page_Down"},
        {"Ctrl+1", "<Control>1"},
        {"Option+Enter", "<Alt>Return"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::gtk::gtk_accelerator_from_text(c.text), c.expected) << c.text;
}

TEST(GtkAccelerator, RefusesTextsThatDoNotParse) {
    // F25 lies just past F24, the highest function key accepted above; F01 has a leading zero, and
    // Ä is not ASCII.
    const char* texts[] = {
        "",            // nothing
        "Ctrl+",       // no key
        "Ctrl",        // a modifier alone
        "Shift+Ctrl",  // modifiers only
        "Ctrl++",      // empty part
        "Hyper+H",     // unknown modifier
        "Ctrl+HH",     // unknown key
        "H+Ctrl",      // key before modifier
        "Ctrl+F0",     // no such function key
        "Ctrl+F25",   "Ctrl+F01", "Ctrl+Ä",
    };
    for (const char* text : texts)
        EXPECT_EQ(fw::gtk::gtk_accelerator_from_text(text), std::nullopt) << text;
}

}  // namespace
