#pragma once
// The one-line text field with its leading icon, option controls and the
// "Recent" list of earlier values.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "app/widgets/layout.hpp"
#include "domain/unicode_text.hpp"  // trim_unicode_space

namespace varnwick {

inline constexpr std::size_t recent_text_limit = 15;

// Records a value into a history list, newest first (trimmed, no duplicates,
// at most 15 entries); white space alone changes nothing.
void push_recent_text(std::vector<std::string>& list, std::string_view text);

// The bare text edit drawn inside the box. `id` names the edit (the box asks
// the toolkit about the same id). Any name edits exactly (emoji, other
// scripts, stray bytes, control characters), through the text bridge.
Response input_box_field(FontFamily family, float size, std::string& text, std::string_view id, std::string_view hint,
                         bool enabled);

// Option controls drawn at the right end of the box, the first one rightmost.
using TrailingControls = std::function<void(RightToLeftRow&)>;

// `take_focus` gives the text edit the keyboard from the next frame on (the
// option controls come before it, so a focus request made before the box
// would land on them).
Response input_box(std::string_view id, std::string& text, std::string_view hint, IconKind icon, FontFamily family,
                   float size, std::span<const std::string> history, const TrailingControls& trailing = {},
                   bool take_focus = false);

// The toolkit id of a field's text edit and of its "Recent" list.
ImGuiID input_box_field_id(std::string_view id);
ImGuiID input_box_history_id(std::string_view id);

}  // namespace varnwick
