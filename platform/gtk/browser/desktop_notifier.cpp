#include "browser/desktop_notifier.h"

#include <algorithm>
#include <memory>

#include "i18n.h"

namespace fw::gtk {
namespace {

constexpr const char* SERVER_NAME = "org.freedesktop.Notifications";
constexpr const char* SERVER_PATH = "/org/freedesktop/Notifications";
constexpr int ICON_SIZE = 128;
constexpr std::uint32_t REASON_CLOSED_BY_CALL = 3;

struct NotifyCall {
    DesktopNotifier* notifier;
    DesktopNotifier::Id id;
};

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry, GdkPixbuf* icon)
    : m_app_name(std::move(app_name)),
      m_desktop_entry(std::move(desktop_entry)),
      m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    if (icon) {
        const int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
        const double scale = std::min(1.0, double(ICON_SIZE) / std::max(width, height));
        m_icon = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(icon, std::max(1, int(width * scale)),
                                    std::max(1, int(height * scale)), GDK_INTERP_BILINEAR));
    }
}

DesktopNotifier::~DesktopNotifier() {
    g_cancellable_cancel(m_cancellable.get());
    if (m_bus && m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

DesktopNotifier::Id DesktopNotifier::show(const std::string& title, const std::string& body,
                                          std::function<void()> on_click,
                                          std::function<void()> on_gone) {
    const Id id = m_next_id++;
    m_entries[id] = Entry{0, std::move(on_click), std::move(on_gone)};
    if (m_bus) {
        send(id, title, body);
    } else if (m_unavailable) {
        forget(id, false);
    } else {
        m_waiting_for_bus.push_back({id, title, body});
        connect_bus();
    }
    return id;
}

void DesktopNotifier::close(Id id) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    const std::uint32_t server_id = it->second.server_id;
    m_entries.erase(it);
    if (m_bus && server_id)
        g_dbus_connection_call(m_bus.get(), SERVER_NAME, SERVER_PATH, SERVER_NAME,
                               "CloseNotification", g_variant_new("(u)", server_id), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifier::connect_bus() {
    if (m_connecting) return;
    m_connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), bus_ready_cb, this);
}

void DesktopNotifier::bus_ready_cb(GObject*, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) failure = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &failure);
    if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the notifier is gone
    auto* notifier = static_cast<DesktopNotifier*>(self);
    notifier->m_connecting = false;
    auto waiting = std::move(notifier->m_waiting_for_bus);
    notifier->m_waiting_for_bus.clear();
    if (!bus) {
        // No session bus: notifications are not shown in this run.
        notifier->m_unavailable = true;
        for (const Pending& pending : waiting) notifier->forget(pending.id, false);
        return;
    }
    notifier->m_bus = GObjectPtr<GDBusConnection>::adopt(bus);
    notifier->m_subscription = g_dbus_connection_signal_subscribe(
        bus, SERVER_NAME, SERVER_NAME, nullptr, SERVER_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        signal_cb, notifier, nullptr);
    for (const Pending& pending : waiting) notifier->send(pending.id, pending.title, pending.body);
}

GVariant* DesktopNotifier::hints() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (!m_desktop_entry.empty())
        g_variant_builder_add(&builder, "{sv}", "desktop-entry",
                              g_variant_new_string(m_desktop_entry.c_str()));
    if (m_icon) {
        GdkPixbuf* icon = m_icon.get();
        const int height = gdk_pixbuf_get_height(icon), rowstride = gdk_pixbuf_get_rowstride(icon);
        const int channels = gdk_pixbuf_get_n_channels(icon);
        // The last row of a pixbuf may be shorter than the rowstride.
        const gsize length = gsize(rowstride) * (height - 1) +
                             gsize(gdk_pixbuf_get_width(icon)) *
                                 ((channels * gdk_pixbuf_get_bits_per_sample(icon) + 7) / 8);
        GVariant* pixels =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(icon), length, 1);
        g_variant_builder_add(
            &builder, "{sv}", "image-data",
            g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(icon), height, rowstride,
                          gboolean(gdk_pixbuf_get_has_alpha(icon)),
                          gdk_pixbuf_get_bits_per_sample(icon), channels, pixels));
    }
    return g_variant_builder_end(&builder);
}

void DesktopNotifier::send(Id id, const std::string& title, const std::string& body) {
    // The action that clicking the notification runs, with the name that servers may show for it.
    const char* actions[] = {"default", _("Open"), nullptr};
    // Servers read the body as markup; the text comes from pages and may hold links or images.
    g_autofree char* plain_body = g_markup_escape_text(body.c_str(), -1);
    GVariant* parameters = g_variant_new("(susss^as@a{sv}i)", m_app_name.c_str(), 0u, "",
                                         title.c_str(), plain_body, actions, hints(), -1);
    g_dbus_connection_call(m_bus.get(), SERVER_NAME, SERVER_PATH, SERVER_NAME, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                           notify_done_cb, new NotifyCall{this, id});
}

void DesktopNotifier::notify_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
    g_autoptr(GError) failure = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
    if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    DesktopNotifier* notifier = call->notifier;
    const auto it = notifier->m_entries.find(call->id);
    std::uint32_t server_id = 0;
    if (reply) g_variant_get(reply, "(u)", &server_id);
    if (it == notifier->m_entries.end()) {
        // Closed before the server answered.
        if (server_id)
            g_dbus_connection_call(notifier->m_bus.get(), SERVER_NAME, SERVER_PATH, SERVER_NAME,
                                   "CloseNotification", g_variant_new("(u)", server_id), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return;
    }
    if (!server_id) {
        notifier->forget(call->id, true);
        return;
    }
    it->second.server_id = server_id;
}

DesktopNotifier::Id DesktopNotifier::find_by_server_id(std::uint32_t server_id) const {
    for (const auto& [id, entry] : m_entries)
        if (entry.server_id == server_id) return id;
    return 0;
}

void DesktopNotifier::forget(Id id, bool report_gone) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    const std::function<void()> on_gone = std::move(it->second.on_gone);
    m_entries.erase(it);
    if (report_gone && on_gone) on_gone();
}

void DesktopNotifier::signal_cb(GDBusConnection*, const char*, const char*, const char*,
                                const char* signal, GVariant* parameters, gpointer self) {
    auto* notifier = static_cast<DesktopNotifier*>(self);
    const std::string name = signal;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t server_id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &server_id, &action);
        const Id id = notifier->find_by_server_id(server_id);
        if (!id || std::string(action) != "default") return;
        const std::function<void()> on_click = notifier->m_entries[id].on_click;
        if (on_click) on_click();
    } else if (name == "NotificationClosed" &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t server_id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &server_id, &reason);
        if (const Id id = notifier->find_by_server_id(server_id))
            notifier->forget(id, reason != REASON_CLOSED_BY_CALL);
    }
}

}  // namespace fw::gtk
