/*
 * Shows tray icons through the status-notifier library, which is loaded at run time instead of
 * being linked. make_tray_icon first asks the session bus whether a tray host is running, then
 * loads the library, then builds an IndicatorTray on the loaded functions. The tray reads images
 * from files, so each icon is written to disk and its file is deleted when replaced. Each tray
 * icon also registers with the shared TrayLabels, which passes label changes on to it until it is
 * destroyed.
 */
#include "menus/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "framework/shared_library.h"
#include "gobject_ptr.h"
#include "menus/page_menus.h"
#include "pixbuf.h"
#include "session_bus.h"

namespace fw::gtk {

namespace {

// The bus name whose owner keeps track of status-notifier items. That someone owns it is taken as
// the sign that a tray is there.
constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";

// The status-notifier library by its soname, opened when a page first makes a tray icon: few pages
// make one, and a start binds it and the four libraries it brings no more.
constexpr const char* INDICATOR_LIBRARY = "libayatana-appindicator3.so.1";

// The functions of the status-notifier library that a tray icon calls.
struct Indicator {
    // The types come from the library's header through decltype, which does not evaluate its
    // operand. The calls are thus type-checked without a link-time dependency on the library.
    decltype(&::app_indicator_new) make = nullptr;
    decltype(&::app_indicator_set_status) set_status = nullptr;
    decltype(&::app_indicator_set_icon_full) set_icon_full = nullptr;
    decltype(&::app_indicator_set_menu) set_menu = nullptr;
    decltype(&::app_indicator_set_title) set_title = nullptr;
    decltype(&::app_indicator_set_label) set_label = nullptr;
};

// All six functions must be found: one missing symbol fails the whole load, so a loaded Indicator
// has no null pointers to check for.
Result<Indicator> load_indicator() {
    const SharedLibrary library = FW_TRY(SharedLibrary::open(INDICATOR_LIBRARY));
    Indicator indicator;
    FW_TRY(library.bind(indicator.make, "app_indicator_new"));
    FW_TRY(library.bind(indicator.set_status, "app_indicator_set_status"));
    FW_TRY(library.bind(indicator.set_icon_full, "app_indicator_set_icon_full"));
    FW_TRY(library.bind(indicator.set_menu, "app_indicator_set_menu"));
    FW_TRY(library.bind(indicator.set_title, "app_indicator_set_title"));
    FW_TRY(library.bind(indicator.set_label, "app_indicator_set_label"));
    return indicator;
}

// The library, opened once for the process.
const Result<Indicator>& indicator_library() {
    // A failure is kept as well as a success, so a library that could not be loaded is not tried
    // again in this process. The static storage also lets each IndicatorTray hold a plain
    // reference to the functions.
    static const Result<Indicator> indicator = load_indicator();
    return indicator;
}

// Asked on a connection of its own, so that a failure leaves nothing behind and no bus is started
// on the fly for a desktop that has none.
Result<void> require_tray_host() {
    const std::optional<std::string> bus = session_bus_address();
    if (!bus) return error("no system tray is available: the desktop session has no message bus");
    GError* failure = nullptr;
    // Opening by address does not register with a message bus by itself; the
    // MESSAGE_BUS_CONNECTION flag does that, and the bus would refuse the call below without it.
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        bus->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure));
    if (!connection) {
        std::string why = failure ? failure->message : "unknown error";
        g_clear_error(&failure);
        return error("no system tray is available: " + why);
    }
    // NameHasOwner only asks and does not start a service. The call blocks this thread for at most
    // 5000 ms.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", WATCHER), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    // Stays FALSE when the call failed or timed out, so an unanswered question is reported the
    // same way as a missing host.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    g_clear_error(&failure);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!owned)
        return error("no system tray is available: no status-notifier host runs on the desktop");
    return ok();
}

// One tray icon. It owns its indicator, its menu and its current image file, and shares ownership
// of the labels so that its destructor can still unregister after the runtime is gone.
class IndicatorTray final : public TrayIcon, public TrayLabels::Shown {
  public:
    IndicatorTray(const Indicator& api, const std::string& id, std::shared_ptr<TrayLabels> labels)
        : m_api(api),
          m_indicator(GObjectPtr<AppIndicator>::adopt(
              api.make(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS))),
          m_labels(std::move(labels)) {
        // The tray shows an item only once it has a menu, even an empty one.
        set_gtk_menu(gtk_menu_new());
        m_api.set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
        m_labels->add(this);
        // TrayLabels::set reaches only icons that are already registered, so a label set earlier
        // has to be fetched here.
        if (!m_labels->label().empty()) show_label(m_labels->label());
    }

    // Unregistering is required: TrayLabels holds plain pointers, and its next `set` would
    // otherwise call a destroyed icon. The menu is destroyed explicitly because the indicator may
    // still hold a reference to it.
    ~IndicatorTray() override {
        m_labels->remove(this);
        remove_icon_file();
        if (m_menu) gtk_widget_destroy(m_menu.get());
    }

    // The new file is written and handed to the tray before the old one is deleted, so the shown
    // name keeps a file behind it. If a step fails, the previous icon and its file stay in use.
    Result<void> set_icon(const std::optional<Icon>& icon, const std::string& folder) override {
        if (!icon) {
            m_api.set_icon_full(m_indicator.get(), "", "");
            remove_icon_file();
            return ok();
        }
        GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from_icon(*icon);
        if (!pixbuf) return error("the icon is not an image");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return error("cannot make the icon folder " + folder + ": " + ec.message());
        // A new name for every icon: tray hosts keep showing the image of a name they have seen.
        const std::string path =
            (std::filesystem::path(folder) / ("vara-tray-" + std::to_string(getpid()) + "-" +
                                              std::to_string(++m_icon_serial) + ".png"))
                .string();
        // In process 4242 the first icon's file name ends in 4242-1.png and the next one's in
        // 4242-2.png. The process id keeps two running instances that share the folder apart.
        GError* failure = nullptr;
        if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &failure, nullptr)) {
            std::string why = failure ? failure->message : "unknown error";
            g_clear_error(&failure);
            return error("cannot write the icon: " + why);
        }
        // The last argument describes the image in words, for assistive tools; it is the title as
        // it stands at this moment.
        m_api.set_icon_full(m_indicator.get(), path.c_str(), m_title.c_str());
        remove_icon_file();
        m_icon_file = path;
        return ok();
    }

    Result<void> set_menu(std::optional<PageMenu> menu, PageMenuActivated activated) override {
        GtkWidget* widget = gtk_menu_new();
        // Items that act on a window have none to act on here; the tray shows separators only.
        const PredefinedWidget predefined = [](const Predefined& item) -> GtkWidget* {
            return item.kind == PredefinedItem::Separator ? gtk_separator_menu_item_new() : nullptr;
        };
        // With no menu given, the new widget stays empty but is still installed, because the item
        // needs one to be shown.
        if (menu)
            append_page_items(GTK_MENU_SHELL(widget), menu->items, nullptr, predefined, activated);
        set_gtk_menu(widget);
        return ok();
    }

    Result<void> set_tooltip(const std::optional<std::string>& text) override {
        m_tooltip = text.value_or("");
        apply_title();
        return ok();
    }

    Result<void> set_title(const std::optional<std::string>& text) override {
        m_title = text.value_or("");
        apply_title();
        return ok();
    }

    Result<void> set_visible(bool visible) override {
        // Passive hides the item but leaves the indicator, its menu and its icon in place, so it
        // can be shown again without setting them anew.
        m_api.set_status(m_indicator.get(),
                         visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return ok();
    }

    void show_label(const std::string& label) override {
        // The second text is the guide, from which a host may reserve width. Passing the label
        // itself asks for just the room it needs.
        m_api.set_label(m_indicator.get(), label.c_str(), label.c_str());
    }

  private:
    // Takes over `menu` and replaces the current one. The indicator is switched to the new menu
    // before the old one is destroyed, so it is not left with a destroyed widget. Menu items start
    // hidden in GTK 3, hence the show_all.
    void set_gtk_menu(GtkWidget* menu) {
        gtk_widget_show_all(menu);
        auto owned = GObjectPtr<GtkWidget>::ref(menu);
        m_api.set_menu(m_indicator.get(), GTK_MENU(menu));
        if (m_menu) gtk_widget_destroy(m_menu.get());
        m_menu = std::move(owned);
    }

    // Status-notifier items have no tooltip of their own; tray hosts show the title on hover.
    void apply_title() {
        // With the title "Mail" and the tooltip "3 unread" the host gets "Mail"; once the title is
        // cleared it gets "3 unread". Both are kept so that either can change alone.
        const std::string& shown = m_title.empty() ? m_tooltip : m_title;
        m_api.set_title(m_indicator.get(), shown.c_str());
    }

    // A failed removal, for instance of a file already gone, is ignored, and the name is forgotten
    // either way.
    void remove_icon_file() {
        if (m_icon_file.empty()) return;
        std::error_code ec;
        std::filesystem::remove(m_icon_file, ec);
        m_icon_file.clear();
    }

    // Refers to the static in indicator_library, which lives as long as the process.
    const Indicator& m_api;
    GObjectPtr<AppIndicator> m_indicator;
    GObjectPtr<GtkWidget> m_menu;
    std::shared_ptr<TrayLabels> m_labels;
    std::string m_title, m_tooltip, m_icon_file;
    // Raised before each use and not reset when the icon is cleared, so this object does not
    // repeat a file name.
    unsigned m_icon_serial = 0;
};

}  // namespace

// The label is stored first, for icons made later. show_label must not add or remove icons, since
// that would change the set during the loop.
void TrayLabels::set(const std::string& label) {
    m_label = label;
    for (Shown* icon : m_icons) icon->show_label(label);
}

Result<std::unique_ptr<TrayIcon>> make_tray_icon(const std::string& id,
                                                 std::shared_ptr<TrayLabels> labels) {
    if (id.empty()) return error("a tray icon needs an id");
    // The host is checked anew for each icon, so a tray that starts later is found. It comes
    // before the library, which is therefore not loaded on a desktop without a tray.
    FW_TRY(require_tray_host());
    const Result<Indicator>& api = indicator_library();
    if (!api) return error("no system tray is available: " + api.error());
    return std::unique_ptr<TrayIcon>(std::make_unique<IndicatorTray>(*api, id, std::move(labels)));
}

}  // namespace fw::gtk
