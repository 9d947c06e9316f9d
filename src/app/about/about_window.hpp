#pragma once
// The About window of the Help menu: an illustrated header with the logo,
// the product's name, version and description, and the list of what the
// product adds, with a link to the project it grew from.
#include <optional>
#include <string>

#include <imgui.h>

namespace varnwick {

struct DialogKeys;
enum class DialogEnding;

// The upstream project's page behind the "Built on …" link.
inline constexpr const char* kUpstreamProjectUrl = "https://github.com/quillmere/quillmere";

struct AboutFrame {
    DialogEnding ending;
    std::optional<std::string> link;  // a link clicked in this frame
};

// The window's content size for a screen, and whether it is laid out compact.
ImVec2 about_window_size(ImVec2 screen);
bool about_compact(ImVec2 size);

// One frame of the window; `logo` may be null (the picture is left out).
AboutFrame about_dialog_frame(const DialogKeys& keys, ImVec2 screen, ImTextureID logo);

}  // namespace varnwick
