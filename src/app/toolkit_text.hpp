#pragma once
// Our texts in the toolkit's own text widgets: every text goes through the
// text bridge on the way in and, from a text field, on the way out, and the
// characters the current font lacks are noted for the atlas.
#include <imgui.h>

#include <string>
#include <string_view>

#include "app/text_bridge.hpp"

namespace varnwick {

// The toolkit form of a long text kept between frames, so that a text of
// megabytes costs its conversion and its glyph lookups when it changes
// rather than in every frame. Owned by the caller, one per field.
struct TextEditCache {
    std::string bytes;
    std::string toolkit;
    const ImFont* noted = nullptr;  // the font its glyphs were asked of
    std::size_t noted_build = 0;    // and which bake of its atlas it came from
    bool exact = true;
    bool valid = false;
};

// A one-line (or, with `multiline`, a multi-line) text edit of our bytes.
// The caller's callback and flags work as with the toolkit's own edit; its
// callback sees toolkit text. `bytes` changes only when the user edited, and
// then holds exactly the bytes the edit stands for. The font grows with the
// characters the text shows.
struct TextEditOptions {
    const char* hint = nullptr;
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
    ImGuiInputTextCallback callback = nullptr;
    void* user_data = nullptr;
    bool multiline = false;
    ImVec2 size{0, 0};  // multi-line only
    TextEditCache* cache = nullptr;
};
bool text_edit(const char* label, std::string& bytes, const TextEditOptions& options = {});

// TextUnformatted and SetTooltip for our texts. Program texts may break
// lines with "\n"; names inside them show their controls as pictures when the
// caller passes ControlChars::Bridged. Right-to-left text is drawn in its
// visual order (bidi_text.hpp), as in draw_text.
void text_unformatted(std::string_view text, ControlChars controls = ControlChars::Kept);
void tooltip_text(std::string_view text);
// A name as the label of a toolkit widget in the current font.
std::string widget_label(std::string_view text);

// Typed text from the keyboard: what the toolkit filters out (characters the
// bridge had to map) goes straight into the focused text edit instead, in
// the order it was typed. Call begin_typed_text once per frame before.
void begin_typed_text();
void feed_typed_text(ImGuiIO& io, std::string_view typed);

// Puts the bridge between the toolkit and the system clipboard: pasted text
// comes in bridged, copied text goes out as the bytes it stands for.
void bridge_clipboard(ImGuiIO& io);

}  // namespace varnwick
