#pragma once
// The release history's small Markdown: release headings, section headings,
// list items with at most one link, and plain lines. Everything before the
// first release heading (the title and introduction) is left out. The text
// is read again each frame; nothing parsed is kept.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

enum class ChangelogLineKind { Empty, Release, Section, Item, Plain };

struct ChangelogLine {
    ChangelogLineKind kind = ChangelogLineKind::Empty;
    std::string text;         // what the line shows (markers removed)
    std::string link_text;    // list items only; empty without a link
    std::string link_target;  // list items only
    bool has_link = false;
};

// Calls `each` for the lines from the first release heading on, in order.
void changelog_lines(std::string_view markdown, const std::function<void(const ChangelogLine&)>& each);

// Draws the lines into the current layout; the target of a link clicked in
// this frame, if any.
std::optional<std::string> changelog_markdown(std::string_view markdown);

// The program's own release history.
std::string_view changelog_text();

}  // namespace varnwick
