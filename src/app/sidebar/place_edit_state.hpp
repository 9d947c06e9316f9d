#pragma once
// What the favourite editor starts from and keeps while it is open.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/sidebar/icon_grids.hpp"
#include "domain/settings.hpp"

namespace varnwick {

class PickerWindow;

enum class PlaceIconTab : std::uint8_t { Standard = 0, ThemeIcons = 1, CustomFile = 2 };

struct PlaceEditState {
    std::optional<std::size_t> index;  // none: a new favourite
    std::string name;
    std::string folder;  // empty: This PC
    std::optional<std::string> custom_icon;
    std::optional<Rgb> color;
    std::uint8_t icon = place_icon::folder;
    PlaceIconTab tab = PlaceIconTab::Standard;
    // The theme library whose icons the "Theme icons" tab lists.
    IconFileGrid library;
    std::optional<std::string> error;
    bool focus_name = true;
    bool from_settings = false;
    // "Choose file…" of the custom file: open until the user picks or cancels.
    std::shared_ptr<PickerWindow> icon_picker;
};

PlaceEditState place_edit_state_new(std::optional<std::size_t> index, const Place& place, bool from_settings);

}  // namespace varnwick
