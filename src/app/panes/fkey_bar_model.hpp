#pragma once
// The F-key bar's slots: which command each bare function key runs and the
// short label it shows, following the shortcut table.
#include "domain/shortcuts.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnwick {

inline constexpr int kFKeyCount = 12;

// The twelve default commands of the bar with their short labels in the
// current language ("Help", "Name", "View" …).
std::vector<std::pair<Command, TextKey>> fkey_short_labels();

// For F1 … F12: the command bound to the bare key and its label; empty where
// no record binds the key without modifiers.
std::array<std::optional<KeyBinding>, kFKeyCount> fkey_slots(const ShortcutTable& table);

enum class FKeyColor { Accent, Green, Red, Orange, Neutral };
// The key badge colour by slot position, whatever command sits there.
FKeyColor fkey_slot_color(int slot);

}  // namespace varnwick
