/*
 * Filters WebKit's right-click menu in place. is_navigation_action sorts stock actions into
 * navigating and not, and remove_navigation_entries walks a snapshot of the menu's items, dropping
 * the navigating ones and any separator that would then lead, trail or repeat.
 */
#include "shell/context_menu.h"

#include <vector>

namespace quorvel {

bool is_navigation_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return true;
    default:
        return false;
    }
}

void remove_navigation_entries(WebKitContextMenu* menu)
{
    // The menu owns its items; the list is a snapshot, since removing an
    // item changes the menu's own list.
    std::vector<WebKitContextMenuItem*> items;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));

    // A separator seen after a kept entry waits here and survives only if another kept entry
    // follows. For [Copy, sep, Back, sep, Paste], Back and the second sep go, leaving Copy, sep,
    // Paste.
    WebKitContextMenuItem* pending_separator = nullptr;
    bool kept_any = false;
    for (WebKitContextMenuItem* item : items) {
        if (webkit_context_menu_item_is_separator(item)) {
            // A separator stays only between two kept entries.
            if (!kept_any || pending_separator)
                webkit_context_menu_remove(menu, item);
            else
                pending_separator = item;
            continue;
        }
        if (is_navigation_action(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        kept_any = true;
        pending_separator = nullptr;
    }
    // A separator still waiting at the end would close the menu.
    if (pending_separator)
        webkit_context_menu_remove(menu, pending_separator);
}

} // namespace quorvel
