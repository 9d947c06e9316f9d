/*
 * Turns a test's steps into toolkit input and runs the App frames in which that input is seen. The
 * input methods change the ImGuiIO state or the App's command queue, then advance through
 * frames(), which hands the App and the recording window to the HeadlessUi. The fixture must have
 * filled app before the first call.
 */
#include "app_test_support.hpp"

#include <cfloat>

#include "app/app_panes.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/toolkit_text.hpp"
#include "core/panel.hpp"
#include "imgui_internal.h"

namespace varnwick::test {

void HeadlessAppDriver::frames(int n) {
    for (int i = 0; i < n; ++i) ui.frame(*app, window);
}

void HeadlessAppDriver::command(CommandId id) {
    app->shortcut_commands.emplace_back(id);
    frames(3);
}

void HeadlessAppDriver::type(std::string_view text) {
    begin_typed_text();
    feed_typed_text(ImGui::GetIO(), text);
    frames(1);
}

void HeadlessAppDriver::key(ImGuiKey k) {
    ui.press(k);
    frames(1);
    ui.release();
    frames(1);
}

void HeadlessAppDriver::key(Key k) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key_code(k)] = true;
    frames(1);
    io.KeysDown[key_code(k)] = false;
    frames(1);
}

void HeadlessAppDriver::replace_text(std::string_view text) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    key(ImGuiKey_A);
    // Ctrl goes up before typing, since the toolkit's text field ignores typed characters while it
    // is held.
    io.KeyCtrl = false;
    type(text);
}

bool HeadlessAppDriver::click_in_window(const char* window_name, float dx, float dy) {
    const ImGuiWindow* w = ImGui::FindWindowByName(window_name);
    if (w == nullptr) return false;
    ImGuiIO& io = ImGui::GetIO();
    // The pointer arrives a frame before the press, and press and release get a frame each,
    // because the toolkit sees a click as a change between frames.
    io.MousePos = ImVec2(w->Pos.x + dx, w->Pos.y + dy);
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    io.MouseDown[0] = false;
    frames(1);
    // The toolkit's position for no mouse, so later frames hover nothing.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
}

void HeadlessAppDriver::frames_until_closed(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (dialog_open(app->dialog) && std::chrono::steady_clock::now() < end) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string HeadlessAppDriver::cursor_name() {
    settle_listings(*app);
    frames(2);
    const Panel& tab = active_tab_mut(*app);
    // The cursor indexes visible, whose values index entries: with visible {2, 0}, cursor 0 names
    // entries[2]. An empty list gives an empty name.
    if (tab.cursor >= tab.visible.size()) return {};
    return tab.entries[tab.visible[tab.cursor]].name;
}

}  // namespace varnwick::test
