/*
 * Reduces the web engine's context menu to the entries that suit an application window and adds
 * one for opening external links in the browser. adapt_context_menu edits the menu in place in
 * three steps: it drops unwanted items, prepends the link item, then tidies the separators. The
 * order matters, since the added item would not pass the filter and dropping items is what leaves
 * stray separators.
 */
#include "page/context_menu.h"

#include <string>
#include <vector>

#include "boundary.h"
#include "gobject_ptr.h"
#include "i18n.h"

namespace fw::gtk {

// A list of what is allowed: an action not named here is dropped, such as opening a link in a new
// window, and so are custom items and any action a newer engine adds.
bool keeps_context_item(WebKitContextMenuAction action, DeveloperTools tools) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        // The engine hands it to the same download handling as a page's own downloads.
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
        case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
            return true;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return tools == DeveloperTools::On;
        default:
            return false;
    }
}

namespace {

// Runs when the user picks the item, after adapt_context_menu has returned. The link's address
// comes in as the action's parameter, so the handler needs nothing from the hit test.
void open_in_browser_cb(GSimpleAction*, GVariant* parameter, gpointer data) {
    const auto* links = static_cast<const ExternalLinks*>(data);
    at_boundary("open in browser", [&] {
        if (links->open && parameter) links->open(g_variant_get_string(parameter, nullptr));
    });
}

// Frees the copy made for the handler when the action's closure is released.
void delete_links_cb(gpointer data, GClosure*) { delete static_cast<ExternalLinks*>(data); }

}  // namespace

bool adapt_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit,
                        const ExternalLinks& links, DeveloperTools tools) {
    // Items are collected first and removed afterwards, because removing one during the walk would
    // free the list node that `it->next` is read from.
    std::vector<WebKitContextMenuItem*> drop;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        // Separators are tested first because they carry no action and the filter would refuse
        // them all. Only the top level is walked, so a submenu that is kept, such as the font
        // menu, keeps its entries.
        if (!webkit_context_menu_item_is_separator(item) &&
            !keeps_context_item(webkit_context_menu_item_get_stock_action(item), tools))
            drop.push_back(item);
    }
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);

    // Both handlers have to be set: without `is_external` the link can't be judged, and without
    // `open` the item would do nothing.
    if (hit && webkit_hit_test_result_context_is_link(hit) && links.is_external && links.open) {
        const char* uri = webkit_hit_test_result_get_link_uri(hit);
        if (uri && links.is_external(uri)) {
            auto action = GObjectPtr<GSimpleAction>::adopt(
                g_simple_action_new("open-in-browser", G_VARIANT_TYPE_STRING));
            // The action outlives this call: it owns a copy of the handlers.
            g_signal_connect_data(action.get(), "activate", G_CALLBACK(open_in_browser_cb),
                                  new ExternalLinks(links), delete_links_cb, GConnectFlags(0));
            // Each prepend goes to the very top, so the separator is added first to end up below
            // the link item.
            webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
            webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(
                                                  G_ACTION(action.get()), _("Open in _Browser"),
                                                  g_variant_new_string(uri)));
        }
    }

    // No separator at either end or next to another one.
    bool previous_separator = true;
    // Starting as if a separator came before makes a leading one count as a repeat. From
    // separator, Copy, separator, separator, Reload, separator, the first and fourth are dropped
    // here; the last one is left for the check below.
    std::vector<WebKitContextMenuItem*> extra;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && previous_separator) extra.push_back(item);
        previous_separator = separator;
    }
    for (WebKitContextMenuItem* item : extra) webkit_context_menu_remove(menu, item);
    // Repeats are gone by now, so at most one separator can be left at the end and a single
    // removal is enough.
    if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
        last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
        webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
    // False means that nothing is left to show, for instance when the filter dropped each item and
    // no link item was added.
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace fw::gtk
