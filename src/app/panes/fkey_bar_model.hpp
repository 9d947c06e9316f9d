#pragma once
// The F-key bar's slots: which command each bare function key runs and the
// short label it shows, following the shortcut table.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace varnwick {

inline constexpr int kFKeyCount = 12;
inline constexpr int kFirstFKeyIndex = 72;  // key index of F1; F12 is 83

struct FKeyChordView {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    int key = 0;
};

// One shortcut record as the bar reads it.
struct FKeyRecordView {
    std::span<const FKeyChordView> chords;
    std::string_view settings_key;  // identifies the command
    std::string_view label;         // in the current language
};

struct FKeySlot {
    std::size_t record = 0;  // index into the records
    std::string_view label;
};

// For F1 … F12: the first record with a chord of exactly that key and no
// modifier; its label is the short label when its command is one of the
// twelve default ones, else the record's own label.
std::array<std::optional<FKeySlot>, kFKeyCount> fkey_slots(std::span<const FKeyRecordView> records);

// The short label of a default command by settings key, or empty.
std::string_view fkey_short_label(std::string_view settings_key);

enum class FKeyColor { Accent, Green, Red, Orange, Neutral };
// The key badge colour by slot position.
FKeyColor fkey_slot_color(int slot);

}  // namespace varnwick
