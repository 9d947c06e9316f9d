#pragma once
// The keyboard and the menus. A tap of the left Alt key alone opens the first
// menu of the bar (and closes an open one); Left and Right in an open menu of
// the bar open its neighbour (Right still opens a submenu from its row), and
// Enter runs the row the keyboard is on.
// While any menu or popup is open its keys belong to the toolkit's own
// navigation (arrows, Enter, Escape), so the panes' shortcuts wait; once it
// closes they work again at once.
#include "app/input/input_frame.hpp"

namespace varnwick {

struct MenuKeyboard {
    bool alt_alone = false;      // the left Alt is down and nothing else happened since
    bool close_request = false;  // close the open menus in the next frame
    // Open this menu of the bar (-1: none) in the next frame in which no menu
    // closes: a menu of the bar that opens must be new to the toolkit in its
    // frame, so that it takes its own size.
    int open_request = -1;
    // Written by the bar while it is drawn: the menu of the bar open in that
    // frame (-1: none) and how many menus it has.
    int open_menu = -1;
    int menu_count = 0;
    // An Enter went down as Space in a menu: its release, which comes when
    // that menu has closed already, goes up as Space too.
    bool enter_down_as_space = false;
};

// Whether the keyboard is on a submenu row of a menu drawn in the last frame.
bool keyboard_on_submenu_row();
// Called by a submenu row when the keyboard is on it.
void note_keyboard_on_submenu_row();

// True while a menu or popup of the toolkit is open.
bool any_menu_open();

// The raw input step of the menus, before the shortcuts: watches for the Alt
// tap (ignored while `blocked`, as with a dialog open), lets the toolkit's
// keyboard navigation work only while a menu is open or about to open, and
// gives true when the keys of this frame belong to a menu that is open or
// about to open.
bool menu_keyboard_step(MenuKeyboard& keys, InputFrame& input, bool blocked);

// Inside the frame, before the bar: carries out a close request; true when
// menus were closed.
bool menu_keyboard_close(MenuKeyboard& keys);

}  // namespace varnwick
