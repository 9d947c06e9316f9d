/*
 * Writes undo records straight into the toolkit's own stack, keeping its layout: records and their
 * saved characters sit oldest first in two fixed arrays. When either array lacks room, the oldest
 * steps are dropped and the rest moved down.
 */
#include "app/text_undo.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace varnwick {
namespace {

using ImStb::StbUndoRecord;
using ImStb::StbUndoState;

constexpr int kRecords = STB_TEXTEDIT_UNDOSTATECOUNT;
constexpr int kChars = STB_TEXTEDIT_UNDOCHARCOUNT;

// Drops the oldest step to make room, as the toolkit does.
void drop_oldest(StbUndoState& u) {
    if (u.undo_point <= 0) return;
    const StbUndoRecord first = u.undo_rec[0];
    if (first.char_storage >= 0) {
        const int n = first.insert_length;
        // The oldest step's characters lie at the front, so closing the gap moves all later ones
        // down by n, and their stored offsets must drop by n too.
        std::memmove(u.undo_char, u.undo_char + n, static_cast<std::size_t>(u.undo_char_point - n) * sizeof(ImWchar));
        u.undo_char_point -= n;
        for (int i = 0; i < u.undo_point; ++i)
            if (u.undo_rec[i].char_storage >= 0) u.undo_rec[i].char_storage -= n;
    }
    std::memmove(u.undo_rec, u.undo_rec + 1, static_cast<std::size_t>(u.undo_point - 1) * sizeof(StbUndoRecord));
    --u.undo_point;
}

// A step that undoes by deleting `remove` characters at `where` and putting
// back `restore` (kept here).
void push(StbUndoState& u, int where, int remove, const ImWchar* restore, int restore_count) {
    // A new step ends what could be redone.
    u.redo_point = kRecords;
    u.redo_char_point = kChars;
    // More text than the whole store holds cannot be undone, so the history is emptied. Without
    // this exit the loop below would never end.
    if (restore_count > kChars) {
        u.undo_point = 0;
        u.undo_char_point = 0;
        return;
    }
    while (u.undo_point >= kRecords || u.undo_char_point + restore_count > kChars) drop_oldest(u);
    StbUndoRecord& r = u.undo_rec[u.undo_point++];
    r.where = where;
    r.insert_length = restore_count;
    r.delete_length = remove;
    r.char_storage = restore_count > 0 ? u.undo_char_point : -1;
    if (restore_count > 0) {
        std::copy(restore, restore + restore_count, u.undo_char + u.undo_char_point);
        u.undo_char_point += restore_count;
    }
}

}  // namespace

void undo_record_replace(ImGuiInputTextState& state, int where, int deleted, int inserted) {
    StbUndoState& u = state.Stb.undostate;
    // The deletion goes in first, so undo takes out the new characters before it puts the old ones
    // back.
    if (deleted > 0) push(u, where, 0, state.TextW.Data + where, deleted);
    if (inserted > 0) push(u, where, inserted, nullptr, 0);
}

}  // namespace varnwick
