// The menu bar's accelerator texts, read and shown as the Windows menu does.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview2/app_menu.h"

namespace fw::webview2 {
namespace {

TEST(Accelerator, ReadsTheMenuTexts) {
    struct Case {
        const char* text;
        std::optional<Accelerator> expected;
        const char* shown;
    };
    // The members are Ctrl, Shift, Alt and the key. Names are read in any case and shown in one
    // fixed spelling, so ctrl+alt+f5 comes back as Ctrl+Alt+F5 and CmdOrCtrl as Ctrl. A text needs
    // exactly one key after its modifiers: an empty part, a second key, an unknown name or F25,
    // one past the last function key, gives nothing.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+H", Accelerator{true, true, false, 'H'}, "Ctrl+Shift+H"},
        {"CmdOrCtrl+R", Accelerator{true, false, false, 'R'}, "Ctrl+R"},
        {"ctrl+alt+f5", Accelerator{true, false, true, VK_F5}, "Ctrl+Alt+F5"},
        {"Shift+1", Accelerator{false, true, false, '1'}, "Shift+1"},
        {"F24", Accelerator{false, false, false, VK_F24}, "F24"},
        {"", std::nullopt, ""},
        {"Ctrl+", std::nullopt, ""},
        {"Ctrl+Shift", std::nullopt, ""},
        {"Ctrl+H+J", std::nullopt, ""},
        {"Ctrl++H", std::nullopt, ""},
        {"Hyper+H", std::nullopt, ""},
        {"Ctrl+F25", std::nullopt, ""},
        {"Ctrl+Home", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Accelerator> read = parse_accelerator(c.text);
        EXPECT_EQ(read, c.expected);
        // Refused texts have nothing to show, so their `shown` is not compared.
        if (read) {
            EXPECT_EQ(accelerator_text(*read), c.shown);
        }
    }
}

}  // namespace
}  // namespace fw::webview2
