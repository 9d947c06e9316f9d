#include "app/panes/central_area.hpp"
#include "app/panes/file_list.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_frame.hpp"
#include "app/panes/status_line.hpp"
#include "app/panes/toolbar.hpp"

#include "app/language.hpp"
#include "domain/file_entry.hpp"
#include "panes_imgui_harness.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnwick {
namespace {

using test::LanguageGuard;

using testing::ImGuiHarness;

// A tab with "..", three folders and some files, listed without a provider.
// Rows and entry positions agree: 0 "..", 1-3 dir0-dir2, then file0.txt, ...
Panel fake_tab(const std::string& location, int files = 4) {
    Panel p;
    p.location = location;
    std::vector<FileEntry> entries;
    entries.push_back(parent_entry("/home"));
    for (int i = 0; i < 3; ++i) {
        EntryInfo info;
        info.is_dir = true;
        const std::string name = "dir" + std::to_string(i);
        entries.push_back(entry_from_info(name, name, location + "/" + name, info));
    }
    for (int i = 0; i < files; ++i) {
        EntryInfo info;
        info.size = 1000u * static_cast<unsigned>(i + 1);
        const std::string name = "file" + std::to_string(i) + ".txt";
        entries.push_back(entry_from_info(name, name, location + "/" + name, info));
    }
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.file_count = static_cast<std::uint64_t>(files);
    p.folder_count = 3;
    return p;
}

// One pane over (20, 20) – (720, 840): list band 28…712 × 108…800, header
// 108…138, rows from 142, 28 px each.
struct PaneScene {
    PaneState pane;
    ColumnWidths widths = default_column_widths;
    PaneOutput out;
    std::vector<Command> commands;
    PaneMenus menus;
    static constexpr float kRowsTop = 142.0f;
    PaneScene() { pane.tabs.push_back(fake_tab("/home/user")); }
    void draw() {
        PaneInputs in{0, true, std::span<float, 7>(widths), ColumnLayout{}, {}, &menus};
        out = pane_show(ImRect(20, 20, 720, 840), pane, in);
        for (auto& c : out.commands) commands.push_back(c);
    }
    Panel& tab() { return pane.tabs[pane.current]; }
    static float row_y(int r) { return kRowsTop + 14.0f + 28.0f * static_cast<float>(r); }
    bool has(CommandId id) const {
        return std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.id() == id; });
    }
};

TEST(PanesPane, ClicksMoveTheCursorAndMark) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    h.click(200, PaneScene::row_y(2), draw);
    EXPECT_EQ(s.tab().cursor, 2u);
    EXPECT_TRUE(s.tab().selection.empty());

    h.ctrl(true);
    h.click(200, PaneScene::row_y(3), draw);
    h.ctrl(false);
    EXPECT_EQ(s.tab().cursor, 3u);
    EXPECT_EQ(s.tab().selection.size(), 1u);
    EXPECT_TRUE(s.tab().selection.contains(3));  // dir2

    // Shift+click from the cursor (3) to row 5 adds 3…5 and removes nothing.
    h.shift(true);
    h.click(200, PaneScene::row_y(5), draw);
    h.shift(false);
    EXPECT_EQ(s.tab().selection.size(), 3u);
    EXPECT_EQ(s.tab().cursor, 5u);
    EXPECT_EQ(status_selected_bytes(s.tab()), 1000u + 2000u);  // dir2, file0, file1

    // Shift+click up to ".." never marks it.
    h.shift(true);
    h.click(200, PaneScene::row_y(0), draw);
    h.shift(false);
    EXPECT_FALSE(s.tab().selection.contains(0));  // ".."
    EXPECT_EQ(s.tab().selection.size(), 5u);

    // A plain click on the empty background clears the marks.
    h.click(200, 700, draw);
    EXPECT_TRUE(s.tab().selection.empty());
}

TEST(PanesPane, DoubleClickOpens) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    h.click(200, PaneScene::row_y(1), draw);
    EXPECT_FALSE(s.has(CommandId::Open));
    h.click(202, PaneScene::row_y(1), draw);
    EXPECT_TRUE(s.has(CommandId::Open));
    EXPECT_EQ(s.tab().cursor, 1u);
}

TEST(PanesPane, RubberBandSelectsRows) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    // From the empty area below the rows up to row 2.
    h.drag(300, 600, 300, PaneScene::row_y(2), draw, 6);
    const auto& sel = s.tab().selection;
    EXPECT_EQ(sel.size(), 6u);             // rows 2 … 7
    EXPECT_FALSE(sel.contains(1));         // dir0
    EXPECT_TRUE(sel.contains(7));          // file3.txt
    EXPECT_FALSE(s.tab().drag_selecting);  // ended with the release

    // With Ctrl held the earlier marks stay.
    h.ctrl(true);
    h.drag(300, 600, 300, PaneScene::row_y(6), draw, 6);
    h.ctrl(false);
    EXPECT_EQ(sel.size(), 6u);
    h.drag(300, 600, 300, PaneScene::row_y(6), draw, 6);
    EXPECT_EQ(sel.size(), 2u);  // without Ctrl the band replaces them
}

TEST(PanesPane, DragFromNameMovesFilesFromEmptyPartSelects) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    // The empty right part of an unmarked row starts a rubber band.
    h.drag(250, PaneScene::row_y(1), 250, PaneScene::row_y(3), draw);
    EXPECT_FALSE(s.out.drag_paths);
    EXPECT_EQ(s.tab().selection.size(), 3u);
    // A press on the name starts a file drag of that entry alone.
    s.tab().selection.clear();
    bool dragged = false;
    auto watch = [&] {
        s.draw();
        if (s.out.drag_paths) {
            dragged = true;
            EXPECT_EQ(*s.out.drag_paths, std::vector<std::string>{"/home/user/file0.txt"});
        }
    };
    h.drag(70, PaneScene::row_y(4), 70, PaneScene::row_y(6), watch);
    EXPECT_TRUE(dragged);
    // ".." never starts a file drag.
    dragged = false;
    h.drag(50, PaneScene::row_y(0), 50, PaneScene::row_y(2), watch);
    EXPECT_FALSE(dragged);
}

TEST(PanesPane, MenusOfRowsAndTabsAnswerThroughTheirRecords) {
    ImGuiHarness h;
    PaneScene s;
    std::string menu_entry;
    s.menus.file_menu = [&](const FileEntry& e, Panel&, bool, PaneOutput& out) {
        menu_entry = e.name;
        out.commands.emplace_back(CommandId::View);
        ImGui::CloseCurrentPopup();
    };
    s.menus.tab_menu = [&](TabMenuRecord& r) {
        if (r.tab_count > 1) r.close = r.index;  // "Close" chosen
        ImGui::CloseCurrentPopup();
    };
    auto draw = [&] { s.draw(); };
    h.click(200, PaneScene::row_y(2), draw, 1);
    h.frame(draw);
    EXPECT_EQ(menu_entry, "dir1");
    EXPECT_EQ(s.tab().cursor, 2u);  // a secondary click moves the cursor
    EXPECT_TRUE(s.has(CommandId::View));

    // The tab menu of the first of two tabs closes it.
    s.pane.tabs.push_back(fake_tab("/srv"));
    h.click(20 + 10 + 60, 20 + 19, draw, 1);
    h.frame(draw);
    ASSERT_EQ(s.pane.tabs.size(), 1u);
    EXPECT_EQ(s.pane.tabs[0].location, "/srv");
    EXPECT_TRUE(s.has(CommandId::TrackServer));
}

TEST(PanesPane, OpeningFeedbackAnimatesForItsRowOnly) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    h.move(1300, 850);  // away from every row
    h.frame(draw);
    h.frame(draw);
    const int plain = ImGui::GetIO().MetricsRenderVertices;
    open_feedback_set({"/home/user/file1.txt", ImGui::GetTime()});
    h.frame(draw);
    EXPECT_GT(ImGui::GetIO().MetricsRenderVertices, plain);  // fill, bar and spinner
    open_feedback_set({"/elsewhere/file1.txt", ImGui::GetTime()});
    h.frame(draw);
    EXPECT_EQ(ImGui::GetIO().MetricsRenderVertices, plain);
    open_feedback_set({"/home/user/file1.txt", ImGui::GetTime() - 1.3});
    h.frame(draw);  // the frame start drops the expired marker
    EXPECT_EQ(ImGui::GetIO().MetricsRenderVertices, plain);
    EXPECT_FALSE(open_feedback_get());
}

TEST(PanesPane, HeaderClickSorts) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    // Size is the third visible column: Name | Modified 170 | Size 100 | Type 150.
    const float size_x = 712.0f - 150.0f - 50.0f;
    h.click(size_x, 123, draw);
    EXPECT_EQ(s.tab().sort_key, SortKey::Size);
    EXPECT_TRUE(s.tab().sort_ascending);
    h.click(size_x, 123, draw);
    EXPECT_FALSE(s.tab().sort_ascending);
    h.click(100, 123, draw);
    EXPECT_EQ(s.tab().sort_key, SortKey::Name);
    EXPECT_TRUE(s.tab().sort_ascending);
}

TEST(PanesPane, ToolbarAndBreadcrumb) {
    LanguageGuard lang;
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    // Back is disabled without history; Up is enabled below the root.
    h.click(20 + 27, 20 + 61, draw);
    EXPECT_FALSE(s.has(CommandId::Back));
    h.click(20 + 111, 20 + 61, draw);
    EXPECT_TRUE(s.has(CommandId::GoUp));
    s.tab().back.push_back("/tmp");
    h.click(20 + 27, 20 + 61, draw);
    EXPECT_TRUE(s.has(CommandId::Back));

    // Segments: This PC, "/", home, user; a click on "home" navigates there.
    std::vector<BreadcrumbSegment> segs;
    breadcrumb_segments("/home/user", segs);
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_EQ(segs[2].label, "home");
    float x = 20 + 148 + 38;
    for (int i = 0; i < 2; ++i)
        x += text_w(FontFamily::Proportional, 14.5f, segs[static_cast<std::size_t>(i)].label) + 20.0f;
    s.commands.clear();
    h.click(x + 5, 20 + 61, draw);
    ASSERT_EQ(s.commands.size(), 1u);
    EXPECT_EQ(s.commands[0].id(), CommandId::Navigate);
    EXPECT_EQ(*s.commands[0].path(), "/home");
}

TEST(PanesPane, BreadcrumbSegmentsOfEveryKindOfLocation) {
    LanguageGuard lang;
    struct Case {
        const char* location;
        std::vector<std::pair<std::string, std::string>> segments;  // label, target
    };
    const Case cases[] = {
        {"", {{"This PC", ""}}},
        {"/", {{"This PC", ""}, {"/", "/"}}},
        {"sftp://u@host/a/b",
         {{"This PC", ""}, {"sftp://u@host", "sftp://u@host/"}, {"a", "sftp://u@host/a"}, {"b", "sftp://u@host/a/b"}}},
        {"d64+ftp://u@h/dir/disk.d64/FILE",
         {{"This PC", ""},
          {"ftp://u@h", "ftp://u@h/"},
          {"dir", "ftp://u@h/dir"},
          {"disk.d64", "d64+ftp://u@h/dir/disk.d64"},
          {"FILE", "d64+ftp://u@h/dir/disk.d64/FILE"}}},
        {"d64+\\\\srv\\share\\Диски 🎵\\disk.d64\\FILE.prg",
         {{"This PC", ""},
          {"\\\\srv", "\\\\srv"},
          {"share", "\\\\srv\\share\\"},
          {"Диски 🎵", "\\\\srv\\share\\Диски 🎵"},
          {"disk.d64", "d64+\\\\srv\\share\\Диски 🎵\\disk.d64"},
          {"FILE.prg", "d64+\\\\srv\\share\\Диски 🎵\\disk.d64\\FILE.prg"}}},
        {"\\\\srv\\share\\x",
         {{"This PC", ""}, {"\\\\srv", "\\\\srv"}, {"share", "\\\\srv\\share\\"}, {"x", "\\\\srv\\share\\x"}}},
    };
    std::vector<BreadcrumbSegment> segs;
    for (const auto& c : cases) {
        breadcrumb_segments(c.location, segs);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& seg : segs) got.emplace_back(seg.label, seg.target);
        EXPECT_EQ(got, c.segments) << c.location;
    }
}

TEST(PanesPane, PathFieldNavigatesToTheTrimmedText) {
    ImGuiHarness h;
    PaneScene s;
    auto draw = [&] { s.draw(); };
    s.tab().path_edit = std::string("  /no/such/folder  ");
    s.tab().path_edit_focus = true;
    h.frame(draw);
    h.frame(draw);
    EXPECT_TRUE(s.out.path_field_active);
    h.tap(ImGuiKey_Enter, draw);
    ASSERT_TRUE(s.has(CommandId::Navigate));
    EXPECT_EQ(*s.commands.back().path(), "/no/such/folder");
    EXPECT_FALSE(s.tab().path_edit);

    // Unchanged text: the current location itself; Escape: nothing.
    EXPECT_EQ(path_field_target("/home/user", " /home/user "), "/home/user");
    EXPECT_EQ(path_field_target("/home/user", "   "), "");
    s.commands.clear();
    s.tab().path_edit = std::string("/elsewhere");
    s.tab().path_edit_focus = true;
    h.frame(draw);
    h.frame(draw);
    h.tap(ImGuiKey_Escape, draw);
    EXPECT_FALSE(s.has(CommandId::Navigate));
    EXPECT_FALSE(s.tab().path_edit);

    // A folder that failed to load shows why.
    set_language(Language::English);
    s.tab().listing_error = msg("No such file or folder");
    const auto msg = file_list_message(s.tab());
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->error);
    EXPECT_EQ(msg->text, "Failed to read the folder: No such file or folder");
}

TEST(PanesPane, TabsOpenSwitchAndClose) {
    ImGuiHarness h;
    PaneScene s;
    s.pane.tabs.push_back(fake_tab("/srv/data"));
    auto draw = [&] { s.draw(); };
    // Tabs are 200 wide from x0 + 10; the second tab starts at 20 + 10 + 204.
    h.click(20 + 10 + 204 + 60, 20 + 19, draw);
    EXPECT_EQ(s.pane.current, 1u);
    // A middle click closes the first tab; the current one stays current.
    h.click(20 + 10 + 60, 20 + 19, draw, 2);
    ASSERT_EQ(s.pane.tabs.size(), 1u);
    EXPECT_EQ(s.pane.current, 0u);
    EXPECT_EQ(s.pane.tabs[0].location, "/srv/data");
    ASSERT_TRUE(s.has(CommandId::TrackServer));
    // The last tab cannot be closed.
    h.click(20 + 10 + 60, 20 + 19, draw, 2);
    EXPECT_EQ(s.pane.tabs.size(), 1u);
    // New tab: the plus button 18 px after the only tab.
    h.click(20 + 10 + 200 + 18, 20 + 19, draw);
    EXPECT_TRUE(s.has(CommandId::NewTab));
}

TEST(PanesPane, StatusCountsSkipTheParentEntry) {
    Panel p = fake_tab("/home/user", 2);
    EXPECT_EQ(status_visible_count(p), 5u);
    panel_select_range(p, 4, 5);  // file0.txt, file1.txt
    EXPECT_EQ(status_selected_bytes(p), 3000u);
    p.visible = {0, 1};  // a filter hides the selected files: still summed
    EXPECT_EQ(status_selected_bytes(p), 3000u);
}

TEST(PanesPane, CentralAreaMakesTheClickedPaneActive) {
    ImGuiHarness h;
    h.set_host_window(false);
    std::array<PaneState, 2> panes;
    panes[0].tabs.push_back(fake_tab("/a"));
    panes[1].tabs.push_back(fake_tab("/b"));
    unsigned active = 0;
    unsigned qv_side = 1;
    ColumnWidths wl = default_column_widths;
    ColumnWidths wr = default_column_widths;
    std::array<std::optional<ImRect>, 2> rects;
    std::array<std::optional<PaneDropReport>, 2> drops;
    std::optional<DragOutRequest> drag;
    std::vector<Command> pending;
    bool dual = true;
    auto draw = [&] {
        CentralPanes c{active, dual,  false, qv_side, panes,   {&wl, &wr}, {},
                       rects,  drops, drag,  pending, nullptr, {},         {}};
        central_panes_show(ImRect(0, 0, 1400, 800), c, true);
    };
    h.click(1000, 300, draw);
    EXPECT_EQ(active, 1u);
    ASSERT_TRUE(rects[0] && rects[1]);
    EXPECT_FLOAT_EQ(rects[0]->Max.x, 699.5f);
    EXPECT_FLOAT_EQ(rects[1]->Min.x, 700.5f);
    ASSERT_TRUE(drops[1] && drops[1]->folder);
    EXPECT_EQ(*drops[1]->folder, "/b");

    // One pane: the active side fills the area; the other has no rectangle.
    dual = false;
    h.frame(draw);
    EXPECT_FALSE(rects[0]);
    ASSERT_TRUE(rects[1]);
    EXPECT_FLOAT_EQ(rects[1]->GetWidth(), 1400.0f);

    // With a dialog open a click neither changes the active pane nor runs anything.
    dual = true;
    auto draw_dialog = [&] {
        CentralPanes c{active, dual,  false, qv_side, panes,   {&wl, &wr}, {},
                       rects,  drops, drag,  pending, nullptr, {},         {}};
        central_panes_show(ImRect(0, 0, 1400, 800), c, false);
    };
    pending.clear();
    h.click(111, 61, draw_dialog);  // the left pane's Up button
    EXPECT_EQ(active, 1u);
    EXPECT_TRUE(pending.empty());
    h.click(111, 61, draw);
    EXPECT_EQ(active, 0u);
    ASSERT_FALSE(pending.empty());
}

TEST(PanesPane, EmptyFolderAndFilterMessagesLookPastTheParentRow) {
    set_language(Language::English);
    Panel empty = fake_tab("/home/user/empty", 0);
    empty.entries = EntryList({parent_entry("/home/user")});  // ".." alone
    empty.visible = {0};
    Panel filtered = fake_tab("/home/user");
    filtered.visible = {0};  // a filter left ".." alone
    const Panel full = fake_tab("/home/user");
    struct Case {
        const char* name;
        const Panel& tab;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"empty", empty, "Folder is empty"}, {"filtered", filtered, "Nothing found"}, {"full", full, std::nullopt}};
    for (const auto& c : cases) {
        const auto msg = file_list_message(c.tab);
        EXPECT_EQ(msg ? std::optional<std::string>(msg->text) : std::nullopt, c.text) << c.name;
    }
}

}  // namespace
}  // namespace varnwick
