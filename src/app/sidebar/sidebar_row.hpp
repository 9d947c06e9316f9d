#pragma once
// One row of the sidebar (a favourite, the add row or a drive) and the hover
// card of a drive. Neither keeps state between frames.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/icons/icon_kind.hpp"
#include "app/theme.hpp"
#include "infra/drives.hpp"

namespace varnwick {

// A vector glyph with its own colour when it has one, or a loaded texture.
struct RowGlyph {
    IconKind kind = IconKind::Folder;
    std::optional<Rgba> colour;
};
using RowIcon = std::variant<RowGlyph, ImTextureID>;

struct SidebarRowResponse {
    ImRect rect;
    bool hovered = false;
    bool clicked = false;
    bool right_clicked = false;
    bool drag_started = false;
};

inline constexpr float kSidebarRowHeight = 38.0f;
inline constexpr float kSidebarIconRow = 44.0f;

// Draws a row at the cursor: `width` × 38 with a label, 44 × 44 without.
SidebarRowResponse sidebar_row(ImGuiID id, const RowIcon& icon, bool selected, const std::optional<std::string>& label,
                               float width);

// Paints an icon into a rectangle: a glyph in its colour (else `fallback`), or
// a texture whole and untinted.
void row_icon_paint(ImDrawList* dl, ImVec2 min, ImVec2 max, const RowIcon& icon, Rgba fallback);

// Used bytes of a drive: total − free, 0 when free exceeds total.
std::uint64_t drive_used_bytes(std::uint64_t total, std::uint64_t free);

// The hover card of a drive, drawn inside the current tooltip.
void drive_info_popup(std::string_view title, const std::optional<DriveInfo>& info);

}  // namespace varnwick
