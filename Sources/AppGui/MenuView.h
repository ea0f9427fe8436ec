#pragma once
// Draws the status menu's entries into a GtkMenu: headers and notes as insensitive items, separators, check items
// (drawn as radio items in the exclusive groups), thumbnails beside the scene names, key equivalents with
// Ctrl, and the tool tip. Main thread only.

#include <functional>
#include <vector>

#include "App/MenuEntry.h"

typedef struct _GtkMenu GtkMenu;

class MenuView {
public:
    // Called with a copy of the chosen entry from an idle callback, after the menu has closed, so the
    // handler may fill the menu again.
    using Chosen = std::function<void(const MenuEntry&)>;

    // Empties `menu` and fills it with `entries`, with thumbnails made smaller (or left out) as far as
    // it takes for the menu to be no taller than `maxHeight` pixels (0: any height). Ctrl with an entry's
    // key chooses it while the menu is open.
    // `shortcuts` shows the keys beside their entries; a panel that draws the menu itself shows them too
    // but cannot take them, so they are shown only where the menu pops up as ours.
    static void fill(GtkMenu* menu, const std::vector<MenuEntry>& entries, Chosen chosen, int maxHeight = 0,
                     bool shortcuts = true);
    // The height the menu asks for as it is filled now.
    static int naturalHeight(GtkMenu* menu);
    // The height of the shortest monitor's work area (0 with no monitor).
    static int screenHeight();
};
