/*
 * Checks which label stands in each place of the F1 to F12 bar for a given shortcut table.
 * fkey_slots yields one optional slot per key, and labels_of turns these into text in the current
 * language, so the language must be set before it is called.
 */
#include "app/panes/fkey_bar_model.hpp"

#include "app/language.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using test::LanguageGuard;

// Index 0 is F1. A key without a command leaves an empty string, so the later labels do not shift.
std::array<std::string, kFKeyCount> labels_of(const ShortcutTable& table) {
    std::array<std::string, kFKeyCount> out;
    const auto slots = fkey_slots(table);
    for (int i = 0; i < kFKeyCount; ++i) {
        if (slots[static_cast<std::size_t>(i)])
            out[static_cast<std::size_t>(i)] = tr(slots[static_cast<std::size_t>(i)]->label);
    }
    return out;
}

TEST(PanesFKeyModel, DefaultsAndRebinding) {
    LanguageGuard guard;
    const std::array<std::string, kFKeyCount> defaults{"Help",   "Name",   "View", "Edit", "Copy",   "Move",
                                                       "Folder", "Delete", "File", "Exit", "Hidden", "Panes"};
    EXPECT_EQ(labels_of(default_shortcuts()), defaults);
    EXPECT_EQ(fkey_slot_color(4), FKeyColor::Accent);

    struct Case {
        const char* what;
        HotkeyOverrides overrides;
        int slot;
        std::string label;
    };
    // Slots count from zero, so F5 is 4. Moving view to Ctrl+F3 takes it off plain F3, which
    // leaves slot 2 empty.
    const Case cases[] = {
        {"F5 bound to move", {{"move", "F5"}}, 4, "Move"},
        {"F2 unbound keeps its place empty", {{"rename", ""}}, 1, ""},
        {"F2 bound outside the twelve", {{"multi_rename", "F2"}}, 1, "Multi-rename"},
        {"a Ctrl chord never changes the bar", {{"view", "Ctrl+F3"}}, 2, ""},
    };
    for (const auto& c : cases) {
        // Each table is built afresh from one case's overrides, so rebindings do not add up
        // between cases.
        const auto labels = labels_of(build_shortcut_table(c.overrides));
        EXPECT_EQ(labels[static_cast<std::size_t>(c.slot)], c.label) << c.what;
        EXPECT_EQ(labels[11], "Panes") << c.what;  // other slots keep their places
    }

    set_language(Language::Russian);
    const auto ru = labels_of(default_shortcuts());
    EXPECT_EQ(ru[0], "Справка");
    EXPECT_EQ(ru[11], "Панели");
}

}  // namespace
}  // namespace varnwick
