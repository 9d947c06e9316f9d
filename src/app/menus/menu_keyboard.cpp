#include "app/menus/menu_keyboard.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>
#include <variant>

#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

// Left and Right in a menu of the bar (not in one of its submenus) switch to
// the neighbouring menu; Right on a submenu row is left to open the submenu.
void take_menu_switch(MenuKeyboard& keys, InputFrame& input) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (keys.menu_count <= 0 || g == nullptr) return;
    // Between two menus of the bar (one closed, the next not open yet) the
    // keys still walk on from the one asked for.
    const bool in_bar_menu = keys.open_menu >= 0 && g->OpenPopupStack.Size == 1;
    if (!in_bar_menu && keys.open_request < 0) return;
    std::erase_if(input.events, [&](const InputEvent& event) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key == nullptr || !key->pressed || key->mods.ctrl || key->mods.alt || key->mods.shift) return false;
        int step = 0;
        if (key->key == Key::Left) step = -1;
        if (key->key == Key::Right && !keyboard_on_submenu_row()) step = 1;
        if (step == 0) return false;
        const int from = keys.open_request >= 0 ? keys.open_request : keys.open_menu;
        keys.open_request = (from + step + keys.menu_count) % keys.menu_count;
        keys.close_request = true;
        return true;
    });
}

// The toolkit activates the row the keyboard is on with Space alone; Enter
// does the same in a menu. The row closes the menu at once, so the release
// of that Enter comes later, in a frame without a menu: it is turned into
// Space too, or the toolkit would keep Space down and take the next Enter in
// a menu for no press at all.
void enter_activates(MenuKeyboard& keys, InputFrame& input, bool menu_keys) {
    for (InputEvent& event : input.events) {
        auto* key = std::get_if<KeyEvent>(&event);
        if (key == nullptr || key->key != Key::Enter) continue;
        if (key->pressed) {
            keys.enter_down_as_space = menu_keys;
            if (!menu_keys) continue;
        } else if (const bool as_space = std::exchange(keys.enter_down_as_space, false); !menu_keys && !as_space) {
            continue;
        }
        key->key = Key::Space;
        key->physical = Key::Space;
    }
}

}  // namespace

bool keyboard_on_submenu_row() {
    const int* frame = widget_memory().find<int>(memory_id("menu-keyboard-on-submenu-row"));
    return frame != nullptr && *frame == ImGui::GetFrameCount();
}

void note_keyboard_on_submenu_row() {
    widget_memory().set(memory_id("menu-keyboard-on-submenu-row"), ImGui::GetFrameCount());
}

bool any_menu_open() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->OpenPopupStack.Size > 0;
}

bool menu_keyboard_step(MenuKeyboard& keys, InputFrame& input, bool blocked) {
    const bool open = any_menu_open();
    bool tapped = false;
    for (const InputEvent& event : input.events) {
        if (const auto* key = std::get_if<KeyEvent>(&event)) {
            if (key->key == Key::AltLeft) {
                if (key->pressed && !key->repeat) {
                    keys.alt_alone = !key->mods.ctrl && !key->mods.shift;
                } else if (!key->pressed) {
                    tapped = tapped || keys.alt_alone;
                    keys.alt_alone = false;
                }
                continue;
            }
            keys.alt_alone = false;
        } else if (!std::holds_alternative<PointerMoveEvent>(event)) {
            keys.alt_alone = false;
        }
    }
    if (tapped && !blocked) {
        if (open) {
            keys.close_request = true;
            keys.open_request = -1;
        } else {
            keys.open_request = 0;
        }
    }
    // Keys typed while a menu of the bar is about to open belong to it too.
    const bool menu_keys = open || keys.open_request >= 0;
    if (menu_keys) take_menu_switch(keys, input);
    enter_activates(keys, input, menu_keys);
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        if (menu_keys || keys.open_request >= 0) {
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        } else {
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
        }
    }
    return menu_keys;
}

bool menu_keyboard_close(MenuKeyboard& keys) {
    if (!keys.close_request) return false;
    keys.close_request = false;
    if (!any_menu_open()) return false;
    ImGui::ClosePopupToLevel(0, true);
    return true;
}

}  // namespace varnwick
