#pragma once
// The pages of the settings window. Every control is bound to a field of
// the settings or to a request of the window's frame; a page saves nothing
// itself: the window notices the change at the end of the frame.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/sidebar/favorite_actions.hpp"
#include "domain/settings.hpp"
#include "domain/settings_search.hpp"
#include "domain/shortcut_editor.hpp"

namespace varnwick {

struct SettingsPageContext {
    Settings& settings;
    std::string& duplicate_name_edit;
    std::string_view query;  // trimmed, lower case
    std::size_t& place_selection;
    ShortcutEditorState& editor;
    // What the page asks of the window in this frame.
    bool take_over_name = false;
    bool name_invalid = false;
    bool restore_default_favorites = false;
    std::optional<unsigned> columns_request{};
    std::optional<FavoriteRequest> place_action{};
};

void settings_page(SettingsSection section, SettingsPageContext& page);

// Why the text cannot be the update check's address (it asks https only),
// or nothing when it can.
std::optional<std::string> update_address_error(std::string_view address);

// The keyboard page: one row per command, chips to replace or remove a chord,
// buttons to add, clear and reset, and the conflict box.
void shortcuts_page(HotkeyOverrides& hotkeys, ShortcutEditorState& editor, std::string_view query);

// Records where the last drawn item is, under `key` (see
// settings_control_rect).
void note_settings_control(std::string_view key);

}  // namespace varnwick
