/*
 * Checks the file table of a pane, mostly by drawing it in the ImGui harness and clicking,
 * dragging or scrolling at fixed points. A scene owns the pane state and column widths; each draw
 * changes them in place and returns a fresh output, which the tests read after the frame. The
 * remaining tests call the drop target and cell text rules directly. The coordinates follow from
 * one pane rectangle, so layout changes shift many of the numbers below.
 */
#include "app/panes/file_rows.hpp"
#include "app/panes/pane_frame.hpp"

#include "app/language.hpp"
#include "panes_imgui_harness.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

namespace varnwick {
namespace {

using test::LanguageGuard;

using testing::ImGuiHarness;

// The path is put under /data, the location that tab_of gives its panel.
FileEntry folder(const std::string& name) {
    EntryInfo info;
    info.is_dir = true;
    return entry_from_info(name, name, "/data/" + name, info);
}

FileEntry file(const std::string& name, std::uint64_t size = 10) {
    EntryInfo info;
    info.size = size;
    return entry_from_info(name, name, "/data/" + name, info);
}

Panel tab_of(std::vector<FileEntry> entries) {
    Panel p;
    p.location = "/data";
    p.entries = EntryList(std::move(entries));
    // Every entry is visible in its given order, so row n is entry n. The count comes from
    // p.entries because the parameter has been moved from.
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    return p;
}

// One pane over (20, 20) – (720, 840); list 28…712, header 108…138.
struct Scene {
    PaneState pane;
    ColumnWidths widths = default_column_widths;
    PaneOutput out;
    bool columns_changed = false;
    void draw() {
        // The span points at the scene's own widths, so a dragged grip writes straight into them
        // and the next frame uses the result.
        PaneInputs in{0, true, std::span<float, 7>(widths), ColumnLayout{}, {}, nullptr};
        out = pane_show(ImRect(20, 20, 720, 840), pane, in);
        // The output is replaced on each draw, while a drag or click takes several frames, so a
        // change reported in any of them is kept.
        columns_changed = columns_changed || out.columns_changed;
    }
};

TEST(PanesTable, GripDragAndDoubleClick) {
    ImGuiHarness h;
    Scene s;
    s.pane.tabs.push_back(tab_of({file("a"), file("b")}));
    auto draw = [&] { s.draw(); };
    // Name 28…292 (slack 216); the grip of Modified sits on its left edge.
    h.drag(292, 123, 262, 123, draw);
    // The grip belongs to the column on its right: Modified spans 292 to 462, and moving its left
    // edge 30 points left widens it from 170 to 200.
    EXPECT_FLOAT_EQ(s.widths[0], 200.0f);
    EXPECT_TRUE(s.columns_changed);
    // Dragged right it narrows, never below 64.
    h.drag(262, 123, 700, 123, draw);
    // Moving 438 points right would make the width of 200 negative, so the lower limit takes over.
    EXPECT_FLOAT_EQ(s.widths[0], 64.0f);

    // A double click on the Size grip restores its default width.
    s.widths[1] = 300;
    // Cleared so that the check at the end sees only the double click, not the drags above.
    s.columns_changed = false;
    h.frame(draw);
    // The left edge of Size: the last column takes 150 points, Size itself 300, so the grip is at
    // 262.
    const float size_grip = 712.0f - 150.0f - 300.0f;
    h.click(size_grip, 123, draw);
    h.click(size_grip, 123, draw);
    EXPECT_FLOAT_EQ(s.widths[1], 100.0f);
    EXPECT_TRUE(s.columns_changed);
}

TEST(PanesTable, RowsReportDropTargets) {
    ImGuiHarness h;
    Scene s;
    std::vector<FileEntry> entries{parent_entry("/"), folder("docs"), file("a.zip"), file("b.txt"), file("c.TGZ")};
    EntryInfo server;
    server.is_dir = true;
    entries.push_back(entry_from_info("srv", "srv", "\\\\srv", server));
    s.pane.tabs.push_back(tab_of(std::move(entries)));
    h.frame([&] { s.draw(); });
    std::vector<std::string> paths;
    for (const auto& t : s.out.row_targets) paths.push_back(t.path);
    // The text file and the bare server are left out. The TGZ archive is accepted, so the
    // extension is matched without regard to case.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/data/docs", "/data/a.zip", "/data/c.TGZ"}));
    ASSERT_TRUE(s.out.drop_target);
    // The pane as a whole offers its own folder for drops.
    EXPECT_EQ(*s.out.drop_target, "/data");
}

TEST(PanesTable, DropTargetRules) {
    // Both slash styles and a trailing slash are accepted, but a share after the host or a user
    // before it makes it more than a bare server.
    EXPECT_TRUE(names_bare_server("\\\\server"));
    EXPECT_TRUE(names_bare_server("//server/"));
    EXPECT_FALSE(names_bare_server("\\\\server\\share"));
    EXPECT_FALSE(names_bare_server("\\\\user@server"));
    EXPECT_FALSE(names_bare_server("\\\\\xFF"));  // not UTF-8: a folder like any other
    // The first argument is the row's path, the second the folder being listed. Both a simple and
    // a double archive extension qualify.
    EXPECT_TRUE(archive_drop_target_check("/d/a.7z", "/d"));
    EXPECT_TRUE(archive_drop_target_check("/d/a.tar.gz", "/d"));
    EXPECT_FALSE(archive_drop_target_check("/d/a.txt", "/d"));
    EXPECT_FALSE(archive_drop_target_check("/d/..", "/d"));
    // The zip name alone is not enough: a row in a remote folder is refused.
    EXPECT_FALSE(archive_drop_target_check("sftp://u@h/a.zip", "sftp://u@h/"));
    // A share is a server folder like the others: the drop goes to the folder
    // (an archive row there used to take the drop and then refuse it).
    EXPECT_FALSE(archive_drop_target_check("\\\\nas\\games\\a.zip", "\\\\nas\\games"));
    EXPECT_FALSE(archive_drop_target_check("d64+ftp://u@h/a.d64/A.ZIP", "d64+ftp://u@h/a.d64"));
}

TEST(PanesTable, SizeAndNameTexts) {
    LanguageGuard guard;
    Panel p =
        tab_of({parent_entry("/"), folder("big"), folder("part"), folder("busy"), folder("new"), file("f", 2048)});
    // The second number decides the form: zero gives the plain size, while the 2 below puts a sign
    // in front to show the size is a lower bound.
    p.folder_sizes.cache["/data/big"] = FolderSize{3 * 1024 * 1024, 0};
    p.folder_sizes.cache["/data/part"] = FolderSize{1024, 2};
    // A folder being measured and one with no entry in either map each get their own sign, so the
    // user can tell them apart.
    p.folder_sizes.pending["/data/busy"] = 1;
    EXPECT_EQ(size_cell_text(p.entries[0], p, false), "");
    EXPECT_EQ(size_cell_text(p.entries[1], p, false), "3.00 MB");
    EXPECT_EQ(size_cell_text(p.entries[2], p, false), "\xE2\x89\xA5 1.00 KB");
    EXPECT_EQ(size_cell_text(p.entries[3], p, false), "\xE2\x80\xA6");
    EXPECT_EQ(size_cell_text(p.entries[4], p, false), "\xE2\x80\x94");
    EXPECT_EQ(size_cell_text(p.entries[5], p, false), "2.00 KB");
    EXPECT_EQ(size_cell_text(p.entries[5], p, true), "");  // a share list has no sizes

    const FileEntry drive = drive_entry("C:", "C:\\", 100);
    // The flag selects the raw entry name; without it a drive gets a readable label around its
    // letter.
    EXPECT_EQ(row_display_name(drive, false), "Local Disk (C:)");
    EXPECT_EQ(row_display_name(drive, true), drive.name);
    EXPECT_EQ(size_cell_text(drive, p, false), "100 B");
}

TEST(PanesTable, GridTilesTakeClicks) {
    ImGuiHarness h;
    Scene s;
    std::vector<FileEntry> entries;
    for (int i = 0; i < 12; ++i) entries.push_back(file("f" + std::to_string(i)));
    s.pane.tabs.push_back(tab_of(std::move(entries)));
    s.pane.tabs[s.pane.current].tiles_view = true;
    auto draw = [&] { s.draw(); };
    // The number of tiles per row is computed while drawing, so one frame has to run before it is
    // read.
    h.frame(draw);
    // The grid fills the band 28…712 × 108…800: 5 tiles per row of 132 px.
    EXPECT_EQ(s.pane.tabs[s.pane.current].tiles_per_row, 5u);
    const float tile_w = (712.0f - 28.0f) / 5.0f;
    // 2.5 tile widths is the middle of the third tile, and 60 points below the first row of 132
    // lies in the second row, so the index is 5 + 2 = 7.
    h.click(28 + tile_w * 2.5f, 108 + 132 + 60, draw);
    EXPECT_EQ(s.pane.tabs[s.pane.current].cursor, 7u);
}

TEST(PanesTable, OverflowingTabStrip) {
    ImGuiHarness h;
    Scene s;
    for (int i = 0; i < 12; ++i) s.pane.tabs.push_back(tab_of({file("x")}));
    auto draw = [&] { s.draw(); };
    // The wheel acts on what lies under the pointer, so it is put over the tab strip first.
    h.move(300, 30);
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(s.pane.tab_scroll, 0.0f);
    h.wheel(-2.0f);  // downward: tabs move left
    h.frame(draw);
    // Resets the wheel so that later frames don't scroll the strip again.
    h.wheel(0.0f);
    EXPECT_GT(s.pane.tab_scroll, 0.0f);
    // Making the last tab current scrolls it fully into view.
    s.pane.current = 11;
    h.frame(draw);
    const float visible_w = (720.0f - 62.0f) - (20.0f + 10.0f);
    // Tabs are 100 wide in steps of 104, so the last one ends at 1244. The strip shows 658 - 30 =
    // 628 points, which leaves a scroll of 616.
    EXPECT_FLOAT_EQ(s.pane.tab_scroll, 104.0f * 11.0f + 100.0f - visible_w);
}

// Active is set when a window is drawn in the current frame, so a popup that has closed is no
// longer found after the next frame.
ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::strstr(w->Name, part) != nullptr && w->Active) return w;
    }
    return nullptr;
}

TEST(PanesTable, WideColumnsScrollSideways) {
    ImGuiHarness h;
    Scene s;
    s.pane.tabs.push_back(tab_of({file("a"), file("b")}));
    // Seven columns of 400 are far wider than the pane, which forces sideways scrolling.
    s.widths = {400, 400, 400, 400, 400, 400, 400};
    ColumnLayout all;
    all.visible.fill(true);
    PaneOutput out;
    auto draw = [&] {
        PaneInputs in{0, true, std::span<float, 7>(s.widths), all, {}, nullptr};
        out = pane_show(ImRect(20, 20, 720, 840), s.pane, in);
    };
    // The pointer has to rest over the rows for the sideways wheel to reach them.
    h.move(300, 200);
    h.frame(draw);
    h.frame(draw);
    // The table is laid out at 7 × 400 + 48 and the header moves with the rows.
    EXPECT_FLOAT_EQ(out.list_rect.GetWidth(), 7 * 400.0f + 48.0f);
    // The list rectangle itself moves with the scroll, so a smaller left edge proves that the
    // table moved.
    const float before = out.list_rect.Min.x;
    h.wheel(0.0f, -3.0f);
    h.frame(draw);
    h.wheel(0.0f, 0.0f);
    h.frame(draw);
    EXPECT_LT(out.list_rect.Min.x, before);
}

TEST(PanesTable, TabListPopupChoosesATab) {
    ImGuiHarness h;
    Scene s;
    for (int i = 0; i < 12; ++i) s.pane.tabs.push_back(tab_of({file("x" + std::to_string(i))}));
    // A location of its own shows that the chosen index leads to the intended tab.
    s.pane.tabs[7].location = "/seven";
    auto draw = [&] { s.draw(); };
    h.click(720 - 18, 20 + 19.5f, draw);  // the "All tabs" button
    h.frame(draw);
    ImGuiWindow* rows = window_named("/tabs_");
    ASSERT_NE(rows, nullptr);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // 7.5 line heights down is the middle of the eighth line, which is tab index 7.
    h.click(rows->Pos.x + 20, rows->Pos.y + line * 7.5f, draw);
    EXPECT_EQ(s.pane.current, 7u);
    EXPECT_EQ(s.pane.tabs[s.pane.current].location, "/seven");

    // A second click on the button closes the open list instead of reopening it.
    EXPECT_NE(window_named("/tabs_"), nullptr);
    h.click(720 - 18, 20 + 19.5f, draw);
    h.frame(draw);
    EXPECT_EQ(window_named("/tabs_"), nullptr);
}

}  // namespace
}  // namespace varnwick
