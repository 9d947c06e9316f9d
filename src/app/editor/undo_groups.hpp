#pragma once
// Undo in words instead of characters. The toolkit's text edit keeps one undo
// step per typed or deleted character; after each frame the steps made by
// typing (or by Backspace and Delete) next to each other are joined, a new
// step starting where a word starts after white space, as text editors do.
#include <imgui.h>

namespace varnwick {

struct EditorUndoGroups {
    int undo_steps = 0;  // the steps the edit held after the last frame
};

// Call right after drawing the text edit whose toolkit id is `id`.
void group_typing_for_undo(EditorUndoGroups& groups, ImGuiID id);

}  // namespace varnwick
