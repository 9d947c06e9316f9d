#include "app/dialogs/dialog_slot.hpp"

#include <imgui.h>

#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

 // Kept per viewport in the widget memory, like every other per-frame value.
ImGuiID close_click_id() {
    return memory_id("dialog-close-requested");
}

void close_dialog(DialogState shown, DialogParking& parking, bool& repaint) {
    if (auto* find = std::get_if<FindDialog>(&shown)) {
        parking.parked_find = std::move(*find);
    } else if (auto* ultimate = std::get_if<UltimateDialog>(&shown)) {
        if (ultimate->has_live_screen) {
            parking.ultimate_background = std::move(*ultimate);
            repaint = true;
        }
    }
}

}  // namespace

bool finish_dialog_cycle(DialogState& slot, DialogState shown, DialogEnding ending,
                         DialogParking& parking) {
    bool repaint = false;
    if (ending == DialogEnding::Replaced) return false;
    if (ending == DialogEnding::Keep && !dialog_open(slot)) {
        slot = std::move(shown);
    } else {
        close_dialog(std::move(shown), parking, repaint);
    }
    if (parking.return_to_find && !dialog_open(slot)) {
        parking.return_to_find = false;
        if (parking.parked_find) {
            slot = std::move(*parking.parked_find);
            parking.parked_find.reset();
        }
    }
    return repaint;
}

void record_dialog_close_click() { widget_memory().set(close_click_id(), true); }

bool take_dialog_close_click() {
    bool clicked = false;
    return widget_memory().take(close_click_id(), &clicked) && clicked;
}

DialogKeys read_dialog_keys() {
    DialogKeys k;
    k.close_clicked = take_dialog_close_click();
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    k.close_request = k.close_clicked || escape;
    k.enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    return k;
}

}  // namespace varnwick
