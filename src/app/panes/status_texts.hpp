#pragma once
// Texts and the volume bar of a pane's status line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// "Selected: 3 (1.50 KB)" with the size text already made.
std::string status_selected(std::uint64_t count, std::string_view size_text);
std::string status_total(std::string_view size_text);
std::string status_free(std::string_view size_text);
std::string_view status_loading();
// The name filter the list is narrowed by, with ".*" when it is a pattern.
std::string status_filter(std::string_view text, bool regex);
// A disk image's header: "“GAMES” · 664 BLOCKS FREE."; the count is left out
// when the image's allocation map cannot be trusted.
std::string status_disk_image(std::string_view disk_name, std::optional<std::uint16_t> free_blocks);
// The free blocks alone, for a status line too narrow for the disk's name.
std::string status_blocks_free(std::uint16_t free_blocks);

struct VolumeBar {
    float used_fraction = 0.0f;
    bool alert = false;  // more than 90 % used
};
VolumeBar volume_bar(std::uint64_t total, std::uint64_t free);

}  // namespace varnwick
