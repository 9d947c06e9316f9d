#include "app/panes/fkey_bar_model.hpp"

#include "domain/language.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnwick {
namespace {

struct Rec {
    std::vector<FKeyChordView> chords;
    std::string key;
    std::string label;
};

std::vector<Rec> defaults() {
    const char* keys[] = {"help", "rename", "view", "edit", "copy", "move",
                          "mkdir", "delete", "new_file", "quit", "toggle_hidden", "toggle_dual"};
    std::vector<Rec> r;
    for (int i = 0; i < 12; ++i) r.push_back({{{false, false, false, kFirstFKeyIndex + i}}, keys[i], keys[i]});
    return r;
}

std::array<std::optional<FKeySlot>, kFKeyCount> slots_of(const std::vector<Rec>& recs,
                                                          std::vector<FKeyRecordView>& views) {
    views.clear();
    for (const auto& r : recs) views.push_back({r.chords, r.key, r.label});
    return fkey_slots(views);
}

TEST(PanesFKeyModel, DefaultsAndRebinding) {
    Language saved = current_language();
    set_language(Language::English);
    std::vector<FKeyRecordView> views;
    auto recs = defaults();
    auto slots = slots_of(recs, views);
    const char* labels[] = {"Help", "Name", "View", "Edit", "Copy", "Move",
                            "Folder", "Delete", "File", "Exit", "Hidden", "Panes"};
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(slots[static_cast<std::size_t>(i)]);
        EXPECT_EQ(slots[static_cast<std::size_t>(i)]->label, labels[i]);
    }
    EXPECT_EQ(fkey_slot_color(4), FKeyColor::Accent);

    // F5 bound to move (first record wins), F2 unbound, Ctrl+F3 only, F4 to a
    // command outside the twelve.
    recs[4].chords = {};
    recs[5].chords.push_back({false, false, false, kFirstFKeyIndex + 4});
    recs[1].chords = {};
    recs[2].chords = {{true, false, false, kFirstFKeyIndex + 2}};
    recs[3] = {{{false, false, false, kFirstFKeyIndex + 3}}, "multi_rename", "Multi-rename"};
    slots = slots_of(recs, views);
    EXPECT_EQ(slots[4]->label, "Move");
    EXPECT_EQ(slots[4]->record, 5u);
    EXPECT_FALSE(slots[1]);
    EXPECT_FALSE(slots[2]);
    EXPECT_EQ(slots[3]->label, "Multi-rename");
    EXPECT_EQ(slots[11]->label, "Panes");

    set_language(Language::Russian);
    slots = slots_of(defaults(), views);
    EXPECT_EQ(slots[0]->label, "Справка");
    EXPECT_EQ(slots[11]->label, "Панели");
    set_language(saved);
}

}  // namespace
}  // namespace varnwick
