// The right-click menu keeps its editing entries and loses every one that
// would navigate the writer's page away.
#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Separators are read back as this value by actions_of, so the built and shown lists compare
// directly.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu of stock entries; kSeparator stands for a separator.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions)
{
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const WebKitContextMenuAction action : actions) {
        // Each entry is appended in list order, so the menu mirrors the case's list.
        if (action == kSeparator)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        else if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(action, "Whale"));
        else
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    }
    return menu;
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuAction> actions;
    // Walks the menu's items in order, mapping separators to kSeparator and every other item to
    // its stock action.
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                       : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

// One menu as built before filtering and as it must look after.
struct MenuCase {
    std::string name;
    std::vector<WebKitContextMenuAction> built;
    std::vector<WebKitContextMenuAction> shown;
};

} // namespace

TEST(ContextMenu, KeepsEditingAndDropsNavigation)
{
    // Back, forward, stop, reload, opening links and opening images go; copying and editing
    // entries stay. Separators are tidied too: in the third case the menu after removal begins
    // sep, COPY, sep, sep, SELECT_ALL, sep, and only COPY, sep, SELECT_ALL is shown. So leading,
    // trailing and doubled separators vanish, while a separator between two kept entries stays, as
    // in the fourth case.
    const std::vector<MenuCase> cases {
        {"the page's body",
            {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
                WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
            {}},
        {"an editable body with a misspelt word",
            {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
            {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"selected text beside the navigation entries",
            {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_STOP, kSeparator,
                WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD},
            {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"a link",
            {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD},
            {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
    };
    for (const MenuCase& entry : cases) {
        WebKitContextMenu* menu = menu_of(entry.built);
        // Filters the menu in place.
        remove_navigation_entries(menu);
        EXPECT_EQ(actions_of(menu), entry.shown) << entry.name;
        // The test made this menu, so it releases it after each case.
        g_object_unref(menu);
    }
}
