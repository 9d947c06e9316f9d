#pragma once
// The process-wide shortcut table behind a read/write lock. Until the
// application installs one, every lookup works on the default table.
// Lookups copy out what they return; none keeps the lock.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/shortcuts.hpp"

namespace varnwick {

void set_shortcut_table(ShortcutTable table);

// Runs `read` with the installed table (or the defaults) under the read lock.
void read_shortcut_table(const std::function<void(const ShortcutTable&)>& read);

std::string shortcut_hint(const Command& command, std::string_view fallback);
std::optional<KeyBinding> plain_key_binding(Key key, const std::vector<std::pair<Command, TextKey>>& short_labels);
std::vector<ShortcutHelpRow> shortcut_help_rows();
Command command_for_shift_delete();
Command command_for_chord(const KeyChord& chord);
bool shortcuts_page_matches_search(std::string_view search, Language language);
// The current chords of the command with that settings key (empty when none).
std::vector<KeyChord> shortcut_chords(std::string_view settings_key);

}  // namespace varnwick
