#pragma once
// The Changelog window of the Help menu: the release history in a scrolling
// area with a Close button.
#include <optional>
#include <string>

struct ImVec2;

namespace varnwick {

struct DialogKeys;
enum class DialogEnding;

struct ChangelogFrame {
    DialogEnding ending;
    std::optional<std::string> link;  // a link clicked in this frame
};

// The window's width and the notes area's greatest height for a screen.
float changelog_width(float screen_width);
float changelog_notes_max_height(float screen_height);

ChangelogFrame changelog_dialog_frame(const DialogKeys& keys, float screen_width, float screen_height);

}  // namespace varnwick
