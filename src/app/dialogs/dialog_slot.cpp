/*
 * Settles where a dialog goes after its frame, back into the slot, into parking or away, and reads
 * the keys that frame works with.
 */
#include "app/dialogs/dialog_slot.hpp"

#include <imgui.h>

#include "app/dialog_frame.hpp"

namespace varnwick {
namespace {

// Find is parked whatever its state, Ultimate only with a live screen; other dialogs are destroyed
// with `shown`.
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

bool finish_dialog_cycle(DialogState& slot, DialogState shown, DialogEnding ending, DialogParking& parking) {
    bool repaint = false;
    // The successor already fills the slot. `shown` is dropped without parking, and a pending
    // return to Find stays pending.
    if (ending == DialogEnding::Replaced) return false;
    if (ending == DialogEnding::Keep && !dialog_open(slot)) {
        slot = std::move(shown);
    } else {
        close_dialog(std::move(shown), parking, repaint);
    }
    if (parking.return_to_find && !dialog_open(slot)) {
        // Cleared even when nothing is parked, so an old request cannot reopen Find later.
        parking.return_to_find = false;
        if (parking.parked_find) {
            slot = std::move(*parking.parked_find);
            parking.parked_find.reset();
        }
    }
    return repaint;
}

DialogKeys read_dialog_keys() {
    DialogKeys k;
    k.close_clicked = dialog_close_requested(nullptr);
    // `false` turns key repeat off, so holding Escape counts once.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    k.close_request = k.close_clicked || escape;
    k.enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    return k;
}

}  // namespace varnwick
