#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw::gtk {

// Turns a menu accelerator text such as "CmdOrCtrl+Shift+H" into GTK's accelerator syntax
// ("<Control><Shift>h"). Modifier names are case-insensitive; the last part is the key. A text that
// does not parse gives nothing.
std::optional<std::string> gtk_accelerator_from_text(std::string_view text);

}  // namespace fw::gtk
