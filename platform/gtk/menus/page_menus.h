#pragma once

// Internal to the GTK backend: the menus that pages make, as GTK widgets. The backend keeps the
// page's menu bars here and builds them after the application's own submenus.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/page_menu.h"
#include "framework/result.h"
#include "framework/window_facts.h"

namespace fw::gtk {

// Makes the widget of a predefined item as the application's menu bar has it; null for items that
// this desktop leaves out.
using PredefinedWidget = std::function<GtkWidget*(const Predefined& item)>;

// Appends the items to `shell`. Accelerators go to `accel_group` when there is one.
void append_page_items(GtkMenuShell* shell, const std::vector<PageMenuItem>& items,
                       GtkAccelGroup* accel_group, const PredefinedWidget& predefined,
                       const PageMenuActivated& activated);

// Pops the menu up over `window`: at `at` in logical pixels of its client area, else at the
// pointer. The menu goes when it closes.
Result<void> popup_page_menu_over(GtkWindow* window, const PageMenu& menu,
                                  std::optional<Position> at, const PredefinedWidget& predefined,
                                  const PageMenuActivated& activated);

// The page menu bars: the application's, and windows' own, which win over it.
class PageMenuBars {
  public:
    struct Bar {
        PageMenu menu;
        PageMenuActivated activated;
    };
    void set_app(std::optional<Bar> bar) { m_app = std::move(bar); }
    void set_window(const std::string& label, std::optional<Bar> bar);
    // What the window's bar shows after the application's submenus; null for nothing.
    const Bar* for_window(const std::string& label) const;

  private:
    std::optional<Bar> m_app;
    std::map<std::string, Bar, std::less<>> m_windows;
};

}  // namespace fw::gtk
