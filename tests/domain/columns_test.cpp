// Editing a pane's column set as the columns dialog does it: moving rows by a
// drop, showing and hiding columns, the dialog's answer, and its samples.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "domain/columns.hpp"
#include "domain/language.hpp"

namespace varnwick {
namespace {

using Order = std::array<std::size_t, 8>;

// The target is a gap between rows, 0 to 8, counted before the dragged row is taken out. A row
// moving down therefore lands one index lower than the gap: from 2 to gap 4 ends at index 3, while
// gaps 2 and 3 both border row 2 and leave it in place.
TEST(ColumnSetMove, DropPositionsGiveTheOrder) {
    struct Case {
        const char* what;
        std::size_t from;
        std::size_t to;
        Order order;
    };
    const Case cases[] = {
        {"onto itself", 2, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"just below itself", 2, 3, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"below the next row swaps the two", 2, 4, {0, 1, 3, 2, 4, 5, 6, 7}},
        {"below the last row goes to the end", 1, 8, {0, 2, 3, 4, 5, 6, 7, 1}},
        {"above the first row goes to the start", 5, 0, {5, 0, 1, 2, 3, 4, 6, 7}},
        {"upwards by one", 3, 2, {0, 1, 3, 2, 4, 5, 6, 7}},
        {"Name can go anywhere", 0, 8, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"the last row to the start", 7, 0, {7, 0, 1, 2, 3, 4, 5, 6}},
        {"out of range changes nothing", 9, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        ColumnLayout layout;
        move_column(layout, c.from, c.to);
        EXPECT_EQ(layout.order, c.order) << c.what;
        // Moving a row touches the order alone; the visible flags go by kind, not by row, so they
        // must come out as they were.
        EXPECT_EQ(layout.visible, ColumnLayout{}.visible) << c.what;
    }
}

// A drop position is the index of the first row whose centre lies strictly below the pointer, or 8
// when none does. It can be handed to move_column unchanged, because both count the same gaps.
TEST(ColumnSetMove, PointerPicksTheFirstRowCentredBelowIt) {
    // Rows 48 high with 6 between them, the first from 0: centres 24, 78 …
    std::array<float, 8> centres{};
    for (std::size_t i = 0; i < centres.size(); ++i) centres[i] = 24.0f + 54.0f * static_cast<float>(i);
    struct Case {
        float y;
        std::size_t position;
    };
    // The comparison is strict at a centre: 23.9 is still above the centre of row 0 and gives 0,
    // exactly 24.0 gives 1, and 402.0, the centre of row 7, already gives 8.
    const Case cases[] = {{-8.0f, 0}, {23.9f, 0}, {24.0f, 1}, {60.0f, 1}, {79.0f, 2}, {402.0f, 8}, {500.0f, 8}};
    for (const auto& c : cases) EXPECT_EQ(column_drop_position(centres, c.y), c.position) << c.y;

    // A drag of row 2 released in the lower half of row 3 swaps them.
    ColumnLayout layout;
    // Row 3 is centred at 24 + 3 * 54 = 186, so the pointer is at 196; the next centre is 240,
    // which makes the position 4.
    move_column(layout, 2, column_drop_position(centres, centres[3] + 10.0f));
    EXPECT_EQ(layout.order, (Order{0, 1, 3, 2, 4, 5, 6, 7}));
    // Released on its own upper or lower half: no change.
    for (const float y : {centres[3] - 10.0f, centres[3] + 10.0f}) {
        ColumnLayout same;
        // 176 gives position 3 and 196 gives position 4, the two gaps next to row 3.
        move_column(same, 3, column_drop_position(centres, y));
        EXPECT_EQ(same.order, ColumnLayout{}.order) << y;
    }
}

TEST(ColumnSetVisibility, NameStaysShownAndShownKindsFollowTheOrder) {
    ColumnLayout layout;
    EXPECT_FALSE(toggle_column_visible(layout, ColumnKind::Name));
    EXPECT_TRUE(layout.visible[0]);
    EXPECT_TRUE(toggle_column_visible(layout, ColumnKind::Size));
    EXPECT_TRUE(toggle_column_visible(layout, ColumnKind::Attributes));
    move_column(layout, 7, 0);
    // Size went and Attributes came, so four kinds are still shown, and moving row 7 to the start
    // puts Attributes ahead of Name.
    EXPECT_EQ(shown_columns(layout), (std::vector<ColumnKind>{ColumnKind::Attributes, ColumnKind::Name,
                                                              ColumnKind::Modified, ColumnKind::Type}));
    EXPECT_EQ(shown_column_count(layout), 4u);

    // Name alone is a valid set.
    ColumnLayout name_only;
    name_only.visible = {true, false, false, false, false, false, false, false};
    // Name now sits in the third row, yet visible[0] still selects it: visible is indexed by kind,
    // while order holds the kind indexes row by row.
    name_only.order = {3, 1, 0, 2, 4, 5, 6, 7};
    EXPECT_EQ(shown_columns(name_only), std::vector<ColumnKind>{ColumnKind::Name});
    EXPECT_EQ(column_preview_table_width(name_only), 140.0f);

    ColumnLayout all;
    all.visible.fill(true);
    EXPECT_EQ(shown_columns(all).size(), 8u);
    EXPECT_EQ(column_preview_table_width(all), 966.0f);
}

// Closing wins even over an Apply press with Enter in the same call, and it works during a drag.
// Enter means Apply only while no row is dragged; without either, the buttons' answer stands.
TEST(ColumnsDialogAnswer, CloseCancelsAndEnterAppliesOutsideADrag) {
    using A = ColumnsAnswer;
    struct Case {
        A buttons;
        bool close, enter, dragging;
        A answer;
    };
    const Case cases[] = {
        {A::Stay, false, false, false, A::Stay},  {A::Apply, false, false, false, A::Apply},
        {A::Cancel, false, false, true, A::Cancel}, {A::Stay, false, true, false, A::Apply},
        {A::Stay, false, true, true, A::Stay},    {A::Stay, true, false, true, A::Cancel},
        {A::Apply, true, true, false, A::Cancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(columns_dialog_answer(c.buttons, c.close, c.enter, c.dragging), c.answer)
            << static_cast<int>(c.buttons) << c.close << c.enter << c.dragging;
    }
}

// Reset replaces the layout but keeps side, so the edit stays with the same pane. dragged_row is
// an index into the old order, so it has to go when that order is replaced.
TEST(ColumnsDialogAnswer, ResetGivesTheDefaultSetAndEndsTheDrag) {
    ColumnsEditState state;
    state.side = 1;
    state.layout.visible.fill(true);
    move_column(state.layout, 0, 8);
    state.dragged_row = 4;
    reset_columns_edit(state);
    EXPECT_EQ(state.layout, default_column_layout());
    EXPECT_EQ(shown_column_count(state.layout), 4u);
    EXPECT_FALSE(state.dragged_row);
    EXPECT_EQ(state.side, 1u);
}

// The expected numbers fit simple limits: width is the screen less 64, up to 820; middle height is
// 65 percent, up to 520, so 600 gives 390; list height is 90 less than the input but at least 100,
// which also covers a negative input.
TEST(ColumnsDialogSizes, FollowTheScreen) {
    EXPECT_EQ(columns_dialog_width(800), 736);
    EXPECT_EQ(columns_dialog_width(1600), 820);
    EXPECT_EQ(columns_dialog_middle_height(400), 260);
    EXPECT_EQ(columns_dialog_middle_height(1000), 520);
    EXPECT_EQ(columns_dialog_middle_height(600), 390);
    EXPECT_EQ(columns_list_height_limit(400), 310);
    EXPECT_EQ(columns_list_height_limit(150), 100);
    EXPECT_EQ(columns_list_height_limit(-20), 100);
}

TEST(ColumnTexts, BothLanguages) {
    struct Case {
        ColumnKind kind;
        const char *title_en, *title_ru, *line_en, *line_ru;
        std::array<const char*, 3> rows_en, rows_ru;
    };
    const Case cases[] = {
        {ColumnKind::Name, "Name", "Имя", "Always visible", "Обязательная колонка",
         {"Documents", "Report.pdf", "Photo.jpg"}, {"Documents", "Report.pdf", "Photo.jpg"}},
        {ColumnKind::Size, "Size", "Размер", "2.4 MB", "2,4 МБ", {"—", "2.4 MB", "840 KB"}, {"—", "2,4 МБ", "840 КБ"}},
        {ColumnKind::Type, "Type", "Тип", "PDF", "PDF", {"Folder", "PDF", "JPEG"}, {"Папка", "PDF", "JPEG"}},
        {ColumnKind::Accessed, "Accessed", "Дата доступа", "19.11.2026  14:20", "19.11.2026  14:20",
         {"18.11.2026  09:41", "19.11.2026  14:20", "20.11.2026  12:08"},
         {"18.11.2026  09:41", "19.11.2026  14:20", "20.11.2026  12:08"}},
        {ColumnKind::Extension, "Extension", "Расширение", "pdf", "pdf", {"—", "pdf", "jpg"}, {"—", "pdf", "jpg"}},
        {ColumnKind::Attributes, "Attributes", "Атрибуты", "A", "A", {"D", "A", "A"}, {"D", "A", "A"}},
    };
    for (const auto& c : cases) {
        for (const Language lang : {Language::English, Language::Russian}) {
            const bool en = lang == Language::English;
            EXPECT_EQ(tr(lang, column_title(c.kind)), en ? c.title_en : c.title_ru);
            EXPECT_EQ(word(lang, column_sample_line(c.kind)), en ? c.line_en : c.line_ru);
            for (std::size_t row = 0; row < 3; ++row) {
                EXPECT_EQ(word(lang, column_preview_text(c.kind, row)), (en ? c.rows_en : c.rows_ru)[row])
                    << c.title_en << row;
            }
        }
    }
}

}  // namespace
}  // namespace varnwick
