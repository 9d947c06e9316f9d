#include "app/panes/fkey_bar_model.hpp"

#include "domain/language.hpp"

namespace varnwick {
namespace {

struct ShortLabel {
    std::string_view key;
    std::string_view en;
    std::string_view ru;
};

constexpr ShortLabel kShortLabels[kFKeyCount] = {
    {"help", "Help", "Справка"},         {"rename", "Name", "Имя"},
    {"view", "View", "Просмотр"},        {"edit", "Edit", "Правка"},
    {"copy", "Copy", "Копия"},           {"move", "Move", "Перенос"},
    {"mkdir", "Folder", "Папка"},        {"delete", "Delete", "Удалить"},
    {"new_file", "File", "Файл"},        {"quit", "Exit", "Выход"},
    {"toggle_hidden", "Hidden", "Скрытые"}, {"toggle_dual", "Panes", "Панели"},
};

}  // namespace

std::string_view fkey_short_label(std::string_view settings_key) {
    for (const auto& l : kShortLabels) {
        if (l.key == settings_key) return tr(l.en, l.ru);
    }
    return {};
}

std::array<std::optional<FKeySlot>, kFKeyCount> fkey_slots(std::span<const FKeyRecordView> records) {
    std::array<std::optional<FKeySlot>, kFKeyCount> slots;
    for (int f = 0; f < kFKeyCount; ++f) {
        const int key = kFirstFKeyIndex + f;
        for (std::size_t r = 0; r < records.size() && !slots[static_cast<std::size_t>(f)]; ++r) {
            for (const auto& c : records[r].chords) {
                if (c.key == key && !c.ctrl && !c.alt && !c.shift) {
                    std::string_view label = fkey_short_label(records[r].settings_key);
                    if (label.empty()) label = records[r].label;
                    slots[static_cast<std::size_t>(f)] = FKeySlot{r, label};
                    break;
                }
            }
        }
    }
    return slots;
}

FKeyColor fkey_slot_color(int slot) {
    switch (slot) {
        case 4: return FKeyColor::Accent;
        case 5: return FKeyColor::Green;
        case 7: return FKeyColor::Red;
        case 9: return FKeyColor::Orange;
        default: return FKeyColor::Neutral;
    }
}

}  // namespace varnwick
