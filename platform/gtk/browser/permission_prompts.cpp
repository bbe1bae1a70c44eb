/*
 * Settles notification and geolocation requests from remembered answers or, failing that, through
 * an info bar in the view's window. handle() answers at once, joins a question already open, or
 * builds a new bar that owns a Prompt. A button press goes through response_cb to answer(), which
 * stores the choice and settles the waiting requests; a bar that goes without an answer denies
 * them. Sites are identified by the origin of the committed document, which is the key both in the
 * store and among open prompts.
 */
#include "browser/permission_prompts.h"

#include <memory>
#include <vector>

#include "committed_uri.h"
#include "framework/state_notice.h"
#include "framework/translations.h"
#include "i18n.h"
#include "window/window_bars.h"

namespace fw::gtk {
namespace {

constexpr const char* PROMPT_KEY = "vara-permission-prompt";
// GTK's own response ids are negative, so the close button matches neither of these.
enum Response { ALLOW = 1, BLOCK = 2 };

std::string question(const std::string& host, PermissionKind kind) {
    const char* format = kind == PermissionKind::Notifications
                             // TRANSLATORS: %s is the site that asks, such as app.velmora.com.
                             ? _("%s wants to show notifications.")
                             // TRANSLATORS: %s is the site that asks, such as app.velmora.com.
                             : _("%s wants to know your location.");
    return fw::format_text(format, host.c_str());
}

// No origins gives nullptr, which is GLib's empty list. Prepending reverses the order, which has
// no meaning here.
GList* security_origins(const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const std::string& origin : origins)
        list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
}

void free_security_origins(GList* list) {
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

// One question in a window, with every request of the same site and kind that waits for it. It
// lives as long as its info bar; requests still waiting when the bar goes are denied.
struct PermissionPrompts::Prompt {
    PermissionPrompts* owner;
    std::string origin;
    PermissionKind kind;
    std::vector<GObjectPtr<WebKitPermissionRequest>> requests;

    // answer() empties the list first, so this denies only requests that got no answer.
    ~Prompt() {
        for (const auto& request : requests) webkit_permission_request_deny(request.get());
    }
};

std::string origin_of(const char* uri) {
    if (!uri) return {};
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(uri);
    if (!origin) return {};
    std::string out;
    const char* host = webkit_security_origin_get_host(origin);
    if (host && *host) {
        g_autofree char* text = webkit_security_origin_to_string(origin);
        if (text) out = text;
    }
    return out;
}

PermissionPrompts::PermissionPrompts(WebKitWebContext* context,
                                     std::optional<std::filesystem::path> store_path)
    : m_context(GObjectPtr<WebKitWebContext>::ref(context)), m_store(std::move(store_path)) {
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(initialize_notification_permissions_cb), this);
}

PermissionPrompts::~PermissionPrompts() {
    // The handler carries a raw pointer to this object, so it must go before the object does;
    // m_context keeps the context alive until then.
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

void PermissionPrompts::initialize_notification_permissions_cb(WebKitWebContext* context,
                                                               gpointer self) {
    const PermissionStore& store = static_cast<PermissionPrompts*>(self)->m_store;
    GList* allowed = security_origins(store.origins(PermissionKind::Notifications, true));
    GList* blocked = security_origins(store.origins(PermissionKind::Notifications, false));
    webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
    free_security_origins(allowed);
    free_security_origins(blocked);
}

bool PermissionPrompts::allows_notifications(const char* page_uri) const {
    return m_store.allowed(origin_of(page_uri), PermissionKind::Notifications).value_or(false);
}

void PermissionPrompts::forget_all() {
    if (auto saved = m_store.forget_all(); !saved)
        tell_unsaved(KeptState::PermissionChoices, saved.error());
}

bool PermissionPrompts::handle(WebKitWebView* view, WebKitPermissionRequest* request,
                               PermissionKind kind) {
    if (!PermissionStore::remembered_kind(kind)) return false;
    const std::string origin = origin_of(committed_uri(view));
    GtkBox* column = bar_column(view, BarPlace::Top);
    // Without a site to name or a place for the question nobody can be asked, so the request is
    // denied. It still counts as handled, and nothing is stored.
    if (origin.empty() || !column) {
        webkit_permission_request_deny(request);
        return true;
    }
    if (const std::optional<bool> remembered = m_store.allowed(origin, kind)) {
        *remembered ? webkit_permission_request_allow(request)
                    : webkit_permission_request_deny(request);
        return true;
    }
    // A site that asks again while its question is open waits for the same answer.
    g_autoptr(GList) bars = gtk_container_get_children(GTK_CONTAINER(column));
    Prompt* open = nullptr;
    for (GList* item = bars; item && !open; item = item->next) {
        // Other bars in the column carry no data under this key and give null, so they are passed
        // over.
        auto* prompt = static_cast<Prompt*>(g_object_get_data(G_OBJECT(item->data), PROMPT_KEY));
        if (prompt && prompt->origin == origin && prompt->kind == kind) open = prompt;
    }
    if (open) {
        open->requests.push_back(GObjectPtr<WebKitPermissionRequest>::ref(request));
        return true;
    }

    // The reference keeps the request answerable after this call returns. The bar takes ownership
    // of the Prompt below and deletes it when it is freed itself.
    auto* prompt =
        new Prompt{this, origin, kind, {GObjectPtr<WebKitPermissionRequest>::ref(request)}};
    GtkInfoBar* bar = GTK_INFO_BAR(
        gtk_info_bar_new_with_buttons(_("_Allow"), ALLOW, _("_Block"), BLOCK, nullptr));
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_QUESTION);
    gtk_info_bar_set_show_close_button(bar, TRUE);
    g_autoptr(WebKitSecurityOrigin) security_origin =
        webkit_security_origin_new_for_uri(origin.c_str());
    GtkWidget* label =
        gtk_label_new(question(webkit_security_origin_get_host(security_origin), kind).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label);
    g_object_set_data_full(G_OBJECT(bar), PROMPT_KEY, prompt,
                           [](gpointer p) { delete static_cast<Prompt*>(p); });
    g_signal_connect(bar, "response", G_CALLBACK(response_cb), prompt);
    // The question belongs to the page that asked: another page takes it away, unanswered.
    g_signal_connect_object(view, "load-changed", G_CALLBACK(load_changed_cb), bar,
                            GConnectFlags(0));
    add_bar(column, bar);
    return true;
}

// The order matters: destroying the bar leads to the Prompt's destructor, which would deny
// requests not yet answered. The close button skips answer(), so its requests are denied but no
// choice is remembered.
void PermissionPrompts::response_cb(GtkInfoBar* bar, int response, gpointer p) {
    auto* prompt = static_cast<Prompt*>(p);
    if (response == ALLOW || response == BLOCK) prompt->owner->answer(*prompt, response == ALLOW);
    gtk_widget_destroy(GTK_WIDGET(bar));
}

void PermissionPrompts::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer bar) {
    // Earlier load events leave the question up, because the old page still runs and may be
    // waiting for its answer.
    if (event == WEBKIT_LOAD_COMMITTED) gtk_widget_destroy(GTK_WIDGET(bar));
}

void PermissionPrompts::answer(Prompt& prompt, bool allow) {
    // A failed save is reported, yet the choice stays in the store's memory and the requests are
    // still settled with it.
    if (auto saved = m_store.remember(prompt.origin, prompt.kind, allow); !saved)
        tell_unsaved(KeptState::PermissionChoices, saved.error());
    for (const auto& request : prompt.requests)
        allow ? webkit_permission_request_allow(request.get())
              : webkit_permission_request_deny(request.get());
    // Left in the list, they would be denied by the destructor after being answered here.
    prompt.requests.clear();
}

}  // namespace fw::gtk
