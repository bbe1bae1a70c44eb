#pragma once

// Internal to the GTK backend: an icon in the desktop's status-notifier tray.

#include <memory>
#include <set>
#include <string>

#include "framework/backend.h"
#include "framework/result.h"

namespace fw::gtk {

// The text that every tray icon of the application shows beside its image: the application's
// badge. Shared by the runtime and its tray icons, whichever goes first.
class TrayLabels {
  public:
    class Shown {
      public:
        virtual ~Shown() = default;
        virtual void show_label(const std::string& label) = 0;
    };
    void set(const std::string& label);
    const std::string& label() const { return m_label; }
    void add(Shown* icon) { m_icons.insert(icon); }
    void remove(Shown* icon) { m_icons.erase(icon); }

  private:
    std::string m_label;
    std::set<Shown*> m_icons;
};

// Fails with a text that says why when no tray host runs on the desktop's session bus. The icon
// shows the label of `labels` while it lives.
Result<std::unique_ptr<TrayIcon>> make_tray_icon(const std::string& id,
                                                 std::shared_ptr<TrayLabels> labels);

}  // namespace fw::gtk
