/*
 * Joins fixed short labels to whatever the given shortcut table binds to F1 to F12. The labels
 * belong to default commands, which are looked up once by settings key and then kept, while the
 * caller's table is read afresh on each call. Badge colours depend on neither and go by position
 * alone.
 */
#include "app/panes/fkey_bar_model.hpp"

#include "app/language.hpp"

namespace varnwick {
namespace {

struct ShortLabel {
    std::string_view settings_key;
    TextKey label;
};

// The index ties each label to the default command found for its settings key, so a row must be
// moved as a whole.
constexpr ShortLabel kShortLabels[kFKeyCount] = {
    {"help", text_key("Help")},
    {"rename", text_key("Name")},
    {"view", text_key("View")},
    {"edit", text_keyc("main_menus", "Edit")},
    {"copy", text_keyc("fkey_bar_model", "Copy")},
    {"move", text_keyc("fkey_bar_model", "Move")},
    {"mkdir", text_key("Folder")},
    {"delete", text_key("Delete")},
    {"new_file", text_key("File")},
    {"quit", text_key("Exit")},
    {"toggle_hidden", text_key("Hidden")},
    {"toggle_dual", text_key("Panes")},
};

// The commands of the default table behind the twelve settings keys.
const std::array<Command, kFKeyCount>& default_fkey_commands() {
    static const std::array<Command, kFKeyCount> commands = [] {
        std::array<Command, kFKeyCount> out;
        const ShortcutTable defaults = default_shortcuts();
        for (int i = 0; i < kFKeyCount; ++i) {
            // A settings key missing from the defaults leaves a default-constructed Command at its
            // index, and the later entries keep their places.
            if (auto at = find_shortcut(defaults, kShortLabels[i].settings_key)) {
                out[static_cast<std::size_t>(i)] = defaults.shortcuts[*at].command;
            }
        }
        return out;
    }();
    return commands;
}

}  // namespace

std::vector<std::pair<Command, TextKey>> fkey_short_labels() {
    std::vector<std::pair<Command, TextKey>> labels;
    const auto& commands = default_fkey_commands();
    for (int i = 0; i < kFKeyCount; ++i) {
        labels.emplace_back(commands[static_cast<std::size_t>(i)], kShortLabels[i].label);
    }
    return labels;
}

std::array<std::optional<KeyBinding>, kFKeyCount> fkey_slots(const ShortcutTable& table) {
    std::array<std::optional<KeyBinding>, kFKeyCount> slots;
    const auto labels = fkey_short_labels();
    for (int i = 0; i < kFKeyCount; ++i) {
        // Relies on the Key enum listing F1 to F12 consecutively: i = 4 gives F5.
        const auto key = static_cast<Key>(static_cast<int>(Key::F1) + i);
        slots[static_cast<std::size_t>(i)] = plain_key_binding(table, key, labels);
    }
    return slots;
}

FKeyColor fkey_slot_color(int slot) {
    // Slots count from zero, so 4, 5, 7 and 9 are F5, F6, F8 and F10.
    switch (slot) {
        case 4:
            return FKeyColor::Accent;
        case 5:
            return FKeyColor::Green;
        case 7:
            return FKeyColor::Red;
        case 9:
            return FKeyColor::Orange;
        default:
            return FKeyColor::Neutral;
    }
}

}  // namespace varnwick
