/*
 * Tests the variant that holds the one open dialog, and the rules for what happens to it at the
 * end of a frame. In a cycle the shown dialog has been taken out of the slot, and
 * finish_dialog_cycle decides from its ending and from the slot's present content whether it goes
 * back, is parked or is dropped. DialogParking carries a parked Find, a background Ultimate and
 * the wish to return to Find from one cycle to the next.
 */
#include "app/dialogs/dialog_slot.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <typeinfo>

namespace varnwick {
namespace {

DialogState none() { return DialogState{std::monostate{}}; }
DialogState message(std::string title) { return MessageDialog{std::move(title), "text"}; }
// Has the same signature as dialog_is<...>, so both fit the slot_after pointer in the case table.
bool is_empty(const DialogState& d) { return !dialog_open(d); }

// Builds the alternative in place from nothing, so each type in the variant must be default
// constructible. Only std::monostate is expected to count as closed.
template <class Dialog>
void expect_open_unless_empty() {
    const DialogState d{std::in_place_type<Dialog>};
    EXPECT_TRUE(dialog_is<Dialog>(d)) << typeid(Dialog).name();
    EXPECT_EQ(dialog_open(d), (!std::is_same_v<Dialog, std::monostate>)) << typeid(Dialog).name();
}

// std::type_identity lets the compiler deduce the variant's alternatives without building one. A
// dialog type added to DialogState is therefore checked with no change here.
template <class... Dialogs>
void expect_open_unless_empty_for_each(std::type_identity<std::variant<Dialogs...>>) {
    (expect_open_unless_empty<Dialogs>(), ...);
}

TEST(DialogSlot, EveryDialogIsOpenAndOnlyTheEmptySlotIsClosed) {
    EXPECT_FALSE(dialog_open(DialogState{}));
    EXPECT_FALSE(dialog_open(none()));
    expect_open_unless_empty_for_each(std::type_identity<DialogState>());

    EXPECT_TRUE(dialog_is<QuitDialog>(QuitDialog{}));
    EXPECT_FALSE(dialog_is<HelpDialog>(QuitDialog{}));
    EXPECT_FALSE(dialog_is<AboutDialog>(none()));
}

// Handlers for some kinds only: the dispatcher's completeness check refuses them.
struct SomeHandlers {
    void operator()(std::monostate) const {}
    void operator()(MessageDialog&) const {}
    void operator()(QuitDialog&) const {}
};
// The using line keeps the inherited overloads visible; without it the template would hide them,
// the one for std::monostate included.
struct AllHandlers : SomeHandlers {
    using SomeHandlers::operator();
    template <class Dialog>
    void operator()(Dialog&) const {}
};
// Checked at compile time: a trait that accepted an incomplete set of handlers would stop the
// build.
static_assert(!handles_every_dialog<SomeHandlers>);
static_assert(handles_every_dialog<AllHandlers>);

// One cycle: `shown` was taken out of the slot, `during` is what an opener put
// into the slot meanwhile (None when nobody did).
struct CycleCase {
    const char* name;
    DialogState shown;
    DialogState during;
    DialogEnding ending;
    // A predicate and not an expected value, because only the kind of dialog left in the slot is
    // compared.
    bool (*slot_after)(const DialogState&);  // what the slot holds afterwards
    bool parked_find_after;
    bool ultimate_background_after;
};

TEST(DialogSlot, KeepCloseAndReplaceRules) {
    const CycleCase cases[] = {
        {"kept dialog goes back", message("a"), none(), DialogEnding::Keep, dialog_is<MessageDialog>, false, false},
        {"closed dialog leaves the slot empty", message("a"), none(), DialogEnding::Close, is_empty, false, false},
        {"a dialog opened meanwhile wins over keep", message("a"), QuitDialog{}, DialogEnding::Keep,
         dialog_is<QuitDialog>, false, false},
        {"replaced: the successor stays", message("a"), HelpDialog{}, DialogEnding::Replaced, dialog_is<HelpDialog>,
         false, false},
        {"closing Find parks it", FindDialog{}, none(), DialogEnding::Close, is_empty, true, false},
        {"Find displaced by another dialog is parked", FindDialog{}, QuitDialog{}, DialogEnding::Keep,
         dialog_is<QuitDialog>, true, false},
        {"Ultimate with a live screen goes to the background", UltimateDialog{true, false, {}, {}}, none(), DialogEnding::Close,
         is_empty, false, true},
        {"Ultimate without a live screen is dropped", UltimateDialog{false, true, {}, {}}, none(), DialogEnding::Close,
         is_empty, false, false},
    };
    for (const auto& c : cases) {
        // The slot starts with what an opener put there while the dialog was out. In the "wins
        // over keep" case it already holds QuitDialog, so the kept message must not overwrite it.
        DialogState slot = c.during;
        // New for each case, so a Find parked by one can't satisfy the next.
        DialogParking parking;
        bool repaint = finish_dialog_cycle(slot, c.shown, c.ending, parking);
        EXPECT_TRUE(c.slot_after(slot)) << c.name;
        EXPECT_EQ(parking.parked_find.has_value(), c.parked_find_after) << c.name;
        EXPECT_EQ(parking.ultimate_background.has_value(), c.ultimate_background_after) << c.name;
        // In this table a repaint is asked for only when Ultimate moves to the background.
        EXPECT_EQ(repaint, c.ultimate_background_after) << c.name;
    }
}

// The table above compares kinds only; this shows that the same dialog returns with its content.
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
    // Keep puts the viewer back, so the slot is occupied and the wish to return must survive this
    // cycle.
    finish_dialog_cycle(slot, PreviewDialog{}, DialogEnding::Keep, parking);
    EXPECT_TRUE(std::holds_alternative<PreviewDialog>(slot));
    EXPECT_TRUE(parking.return_to_find);

    // The viewer closes: Find is back in the slot at the end of this frame.
    DialogState shown = std::move(slot);
    // A moved-from variant still holds its old alternative. Without this reset the slot would
    // still count as occupied by the viewer, and Find could not come back.
    slot = none();
    finish_dialog_cycle(slot, std::move(shown), DialogEnding::Close, parking);
    EXPECT_TRUE(std::holds_alternative<FindDialog>(slot));
    EXPECT_FALSE(parking.return_to_find);
    // The parked search has moved into the slot, so no second copy stays behind.
    EXPECT_FALSE(parking.parked_find);
}

// The flag is cleared even though there is nothing to reopen; left set, it would still be pending
// when a later Find is parked.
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
