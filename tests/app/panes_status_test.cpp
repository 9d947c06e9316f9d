/*
 * Checks the status line texts, the fill level of the volume bar and what a click on a row does to
 * cursor and marks. These are plain functions called with values, so no window is drawn; only the
 * texts depend on the current language.
 */
#include "app/panes/row_interaction.hpp"
#include "app/panes/status_texts.hpp"

#include "app/language.hpp"
#include "app/size_texts.hpp"
#include "domain/texts.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using test::LanguageGuard;

TEST(PanesStatus, ItemCountPlurals) {
    LanguageGuard guard(Language::Russian);
    const std::pair<int, const char*> ru[] = {
        {0, "0 элементов"}, {1, "1 элемент"},    {2, "2 элемента"},    {5, "5 элементов"},     {11, "11 элементов"},
        {21, "21 элемент"}, {22, "22 элемента"}, {25, "25 элементов"}, {112, "112 элементов"},
    };
    // The Russian ending follows the last digits: 21 takes the form of 1 and 22 that of 2, but 11
    // and 112 take the form of 5.
    for (auto [n, text] : ru) EXPECT_EQ(format_item_count(n), text);
    set_language(Language::English);
    EXPECT_EQ(format_item_count(0), "0 items");
    EXPECT_EQ(format_item_count(1), "1 item");
    EXPECT_EQ(status_selected(3, "1.50 KB"), "Selected: 3 (1.50 KB)");
    EXPECT_EQ(status_free("2 GB"), "2 GB free");
    set_language(Language::Russian);
    EXPECT_EQ(status_free("2 ГБ"), "Свободно 2 ГБ");
    EXPECT_EQ(status_total("5 Б"), "Всего 5 Б");
}

TEST(PanesStatus, VolumeBarAlertAbove90Percent) {
    // The arguments are total and free space: 10 free of 100 is 90 used, which doesn't raise the
    // alert yet.
    EXPECT_FALSE(volume_bar(100, 10).alert);  // exactly 90 %
    EXPECT_TRUE(volume_bar(100, 5).alert);
    EXPECT_FLOAT_EQ(volume_bar(100, 5).used_fraction, 0.95f);
    EXPECT_FLOAT_EQ(volume_bar(0, 0).used_fraction, 1.0f);  // total taken as at least 1
    // More free space than total must give an empty bar, not a wrapped unsigned difference.
    EXPECT_FLOAT_EQ(volume_bar(100, 200).used_fraction, 0.0f);
    // The limit must also hold exactly for large values, where rounding could tip it over.
    EXPECT_FALSE(volume_bar(10ull << 40, 1ull << 40).alert);  // 90 % of 10 TB
}

TEST(PanesRowInteraction, ClickEffects) {
    using M = RowClickEffect::Marks;
    struct Case {
        bool primary, ctrl, shift;
        M marks;
        // Compared only for AddRange; the zeros in the other cases are fillers.
        std::size_t from, to;
    };
    const Case cases[] = {
        {true, false, false, M::Keep, 0, 0}, {true, true, false, M::Toggle, 0, 0},
        {true, true, true, M::Toggle, 0, 0}, {true, false, true, M::AddRange, 3, 7},
        {false, true, true, M::Keep, 0, 0},  // secondary click only moves the cursor
    };
    for (const auto& c : cases) {
        // Row 3 is the clicked one and becomes the cursor in every case; 7 is the other end of the
        // range. Ctrl wins over Shift, so both together toggle instead of adding a range.
        const auto e = row_click_effect(c.primary, c.ctrl, c.shift, 3, 7);
        EXPECT_EQ(e.marks, c.marks);
        EXPECT_EQ(e.cursor, 3u);
        if (c.marks == M::AddRange) {
            EXPECT_EQ(e.range_from, c.from);
            EXPECT_EQ(e.range_to, c.to);
        }
    }
}

}  // namespace
}  // namespace varnwick
