#pragma once
// The panel along the left edge: favourites, the row that adds the current
// folder, and the drives with their usage bars.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "app/sidebar/favorite_actions.hpp"
#include "app/theme.hpp"
#include "infra/drives.hpp"

namespace varnwick {

struct App;
class WindowControl;

inline constexpr float kSidebarWidthLabels = 220.0f;
inline constexpr float kSidebarWidthIcons = 68.0f;

// Draws the sidebar into the left part of `area` and returns its width. Row
// clicks queue commands; a change of the favourites goes through
// `favorite_edit_open`.
float sidebar_panel(App& app, WindowControl& window, const ImRect& area);

// "Local Disk", "USB Drive"… for a kind of drive.
std::string drive_kind_text(DriveType type);
// The sidebar's name of a drive: "{label} ({name})", the kind standing in
// for a missing label; a device location is named by its own name.
std::string sidebar_drive_label(const std::string& root, const std::optional<DriveInfo>& info);
// The usage bar colour for a used fraction: red from 95 %, orange from 85 %.
Rgba drive_usage_colour(double fraction);
// Where a favourite dragged to `pointer_y` lands: the first row whose centre
// lies below the pointer, else the end.
std::size_t favorite_drop_slot(const std::vector<ImRect>& rows, std::optional<float> pointer_y, std::size_t dragged);

}  // namespace varnwick
