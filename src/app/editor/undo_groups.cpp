#include "app/editor/undo_groups.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace varnwick {
namespace {

using ImStb::StbUndoRecord;
using ImStb::StbUndoState;

bool is_space(ImWchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000; }

// A new step starts where a word starts after white space.
bool word_starts(ImWchar before, ImWchar after) { return is_space(before) && !is_space(after); }

// In the toolkit's undo records, typing is undone by deleting what was typed
// (nothing stored), a deletion by inserting the stored characters again.
bool typed(const StbUndoRecord& r) { return r.insert_length == 0 && r.delete_length > 0; }
bool deleted(const StbUndoRecord& r) { return r.delete_length == 0 && r.insert_length > 0 && r.char_storage >= 0; }

// Joins the newest step into the one before it when both typed, or both
// deleted, side by side within one word.
bool join_newest(ImGuiInputTextState& state) {
    StbUndoState& u = state.Stb.undostate;
    if (u.undo_point < 2) return false;
    StbUndoRecord& before = u.undo_rec[u.undo_point - 2];
    const StbUndoRecord& newest = u.undo_rec[u.undo_point - 1];
    if (typed(before) && typed(newest)) {
        // The typed characters are still in the text, where they were typed.
        const ImWchar* text = state.TextW.Data;
        if (newest.where != before.where + before.delete_length) return false;
        if (newest.where + newest.delete_length > state.CurLenW) return false;
        if (word_starts(text[newest.where - 1], text[newest.where])) return false;
        before.delete_length += newest.delete_length;
    } else if (deleted(before) && deleted(newest)) {
        // The deleted characters lie on the character stack, the newest on top.
        if (newest.char_storage != before.char_storage + before.insert_length ||
            u.undo_char_point != newest.char_storage + newest.insert_length)
            return false;
        ImWchar* first = u.undo_char + before.char_storage;
        const int total = before.insert_length + newest.insert_length;
        if (newest.where + newest.insert_length == before.where) {
            // Backspace: the newest characters stood before the others.
            if (word_starts(first[total - 1], first[0])) return false;
            std::rotate(first, first + before.insert_length, first + total);
            before.where = newest.where;
        } else if (newest.where == before.where) {
            // Delete: they stood after them.
            if (word_starts(first[before.insert_length - 1], first[before.insert_length])) return false;
        } else {
            return false;
        }
        before.insert_length = total;
    } else {
        return false;
    }
    --u.undo_point;
    return true;
}

}  // namespace

void group_typing_for_undo(EditorUndoGroups& groups, ImGuiID id) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (state == nullptr) {
        groups.undo_steps = 0;
        return;
    }
    // Only the steps made in this frame join; older ones were settled before.
    for (int fresh = state->Stb.undostate.undo_point - groups.undo_steps; fresh > 0 && join_newest(*state); --fresh) {}
    groups.undo_steps = state->Stb.undostate.undo_point;
}

}  // namespace varnwick
