#pragma once
// Undo steps for text that reaches a toolkit text edit through its callback.
// The toolkit records typing and deletions itself but nothing a callback
// inserts, so that undo after such an insertion would cut the wrong
// characters; the bridge's typed characters come that way.
struct ImGuiInputTextState;

namespace varnwick {

// Records, in the edit's own undo stack and as its typing would, the
// replacement of `deleted` characters at `where` (the selection typed over,
// kept for undo) by `inserted` new ones. Positions count toolkit characters.
// Call before the text changes.
void undo_record_replace(ImGuiInputTextState& state, int where, int deleted, int inserted);

}  // namespace varnwick
