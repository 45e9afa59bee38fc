// The web view's own right-click menu, kept to what edits the page: the
// writer's page is the whole program, so nothing in it may go back, forward
// or reload.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvel {

// Whether a stock action of the menu navigates: back, forward, stop, reload,
// or opening a link, frame or medium in this window or a new one.
[[nodiscard]] bool is_navigation_action(WebKitContextMenuAction action);

// Removes the navigation entries from `menu`, and the separators that would
// then open or close it or follow one another. Editing entries (cut, copy,
// paste, select all, spelling suggestions, input methods) stay as they are.
void remove_navigation_entries(WebKitContextMenu* menu);

} // namespace quorvel
