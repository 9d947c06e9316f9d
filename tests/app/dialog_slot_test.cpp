#include "app/dialogs/dialog_slot.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

DialogState none() { return DialogState{std::monostate{}}; }
DialogState message(std::string title) { return MessageDialog{std::move(title), "text"}; }

TEST(DialogSlot, VariantOrderIsFixed) {
    EXPECT_EQ(DialogState(SaveArchiveEditDialog{}).index(), 0u);
    EXPECT_EQ(DialogState(HelpDialog{}).index(), 3u);
    EXPECT_EQ(DialogState(MessageDialog{}).index(), 16u);
    EXPECT_EQ(DialogState(QuitDialog{}).index(), 18u);
    EXPECT_EQ(DialogState(UltimateDialog{}).index(), 23u);
    EXPECT_EQ(DialogState(ConvertImagesDialog{}).index(), 25u);
    EXPECT_EQ(std::variant_size_v<DialogState>, 26u);
    EXPECT_FALSE(dialog_open(none()));
    EXPECT_TRUE(dialog_open(QuitDialog{}));
}

// One cycle: `shown` was taken out of the slot, `during` is what an opener put
// into the slot meanwhile (None when nobody did).
struct CycleCase {
    const char* name;
    DialogState shown;
    DialogState during;
    DialogEnding ending;
    std::size_t slot_after;  // variant index left in the slot
    bool parked_find_after;
    bool ultimate_background_after;
};

TEST(DialogSlot, KeepCloseAndReplaceRules) {
    const CycleCase cases[] = {
        {"kept dialog goes back", message("a"), none(), DialogEnding::Keep, 16, false, false},
        {"closed dialog leaves the slot empty", message("a"), none(), DialogEnding::Close, 2, false, false},
        {"a dialog opened meanwhile wins over keep", message("a"), QuitDialog{}, DialogEnding::Keep, 18, false, false},
        {"replaced: the successor stays", message("a"), HelpDialog{}, DialogEnding::Replaced, 3, false, false},
        {"closing Find parks it", FindDialog{}, none(), DialogEnding::Close, 2, true, false},
        {"Find displaced by another dialog is parked", FindDialog{}, QuitDialog{}, DialogEnding::Keep, 18, true, false},
        {"Ultimate with a live screen goes to the background", UltimateDialog{true, false}, none(), DialogEnding::Close,
         2, false, true},
        {"Ultimate without a live screen is dropped", UltimateDialog{false, true}, none(), DialogEnding::Close, 2,
         false, false},
    };
    for (const auto& c : cases) {
        DialogState slot = c.during;
        DialogParking parking;
        bool repaint = finish_dialog_cycle(slot, c.shown, c.ending, parking);
        EXPECT_EQ(slot.index(), c.slot_after) << c.name;
        EXPECT_EQ(parking.parked_find.has_value(), c.parked_find_after) << c.name;
        EXPECT_EQ(parking.ultimate_background.has_value(), c.ultimate_background_after) << c.name;
        EXPECT_EQ(repaint, c.ultimate_background_after) << c.name;
    }
}

TEST(DialogSlot, KeptMessageKeepsItsTexts) {
    DialogState slot = none();
    DialogParking parking;
    finish_dialog_cycle(slot, message("Title"), DialogEnding::Keep, parking);
    ASSERT_TRUE(std::holds_alternative<MessageDialog>(slot));
    EXPECT_EQ(std::get<MessageDialog>(slot).title, "Title");
}

TEST(DialogSlot, ReturnToFindReopensTheParkedSearchOnceTheSlotIsFree) {
    DialogParking parking;
    parking.parked_find = FindDialog{};
    parking.return_to_find = true;

    // The viewer opened from Find is still open: Find waits.
    DialogState slot = none();
    finish_dialog_cycle(slot, PreviewDialog{}, DialogEnding::Keep, parking);
    EXPECT_TRUE(std::holds_alternative<PreviewDialog>(slot));
    EXPECT_TRUE(parking.return_to_find);

    // The viewer closes: Find is back in the slot at the end of this frame.
    DialogState shown = std::move(slot);
    slot = none();
    finish_dialog_cycle(slot, std::move(shown), DialogEnding::Close, parking);
    EXPECT_TRUE(std::holds_alternative<FindDialog>(slot));
    EXPECT_FALSE(parking.return_to_find);
    EXPECT_FALSE(parking.parked_find);
}

TEST(DialogSlot, ReturnToFindWithNothingParkedOnlyClearsTheFlag) {
    DialogParking parking;
    parking.return_to_find = true;
    DialogState slot = none();
    finish_dialog_cycle(slot, EditorDialog{}, DialogEnding::Close, parking);
    EXPECT_FALSE(dialog_open(slot));
    EXPECT_FALSE(parking.return_to_find);
}

}  // namespace
}  // namespace varnwick
