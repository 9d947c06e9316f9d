/*
 * Drives panes and tabs over real folders in a scratch directory and checks cursor, marks, tabs,
 * history, view flags and quick view. A test makes a small tree whose file count fixes the
 * expected rows, opens it in a new App and sends commands through run, which settles the listings
 * before the state is read. Where the keyboard matters, the inherited headless driver draws frames
 * and presses keys. Follow-up commands stay in pending_commands after run, so a test can look at
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using C = CommandId;

// A folder with `files` files ("f00.txt" …) and `folders` sub-folders.
std::string make_tree(const std::string& root, int files, int folders) {
    // Makes missing parents too, and an existing folder is no error.
    fs::create_directories(root);
    for (int i = 0; i < files; ++i) {
        char name[32];
        // Two digits keep name order and number order the same up to f99: f02 comes before f10.
        std::snprintf(name, sizeof name, "/f%02d.txt", i);
        // The temporary stream is closed at the end of the statement, so the byte is written
        // before anything lists the folder.
        std::ofstream(root + name) << "x";
    }
    for (int i = 0; i < folders; ++i) fs::create_directories(root + "/dir" + std::to_string(i));
    return root;
}

class NavigationTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    // app belongs to a base class and scratch_ to this one, so without the reset scratch_ would be
    // destroyed first, while the App still had its folder open.
    void TearDown() override { app.reset(); }

    void open(const std::string& folder) {
        app = test::make_test_app(folder);
        // An ASSERT returns only from this helper: the test is marked as failed, but its caller
        // goes on.
        ASSERT_FALSE(tab().listing_error) << word(*tab().listing_error);
    }
    // Looked up on each call, so it follows the switches of pane and tab that commands make.
    Panel& tab() { return active_tab_mut(*app); }
    void run(Command c) {
        execute_command(*app, std::move(c), window);
        test::settle_listings(*app);
    }
    // Counts rows as shown, ".." included: "visible" holds indices into "entries".
    std::size_t rows() { return tab().visible.size(); }

    test::TempFolder scratch_{"nav"};
    std::string dir;
};

TEST_F(NavigationTest, MoveCursorClampsToTheList) {
    open(make_tree(dir + "/ten", 9, 0));  // ".." and nine files: ten rows
    ASSERT_EQ(rows(), 10u);
    struct Case {
        std::size_t from;
        std::int64_t delta;
        std::size_t to;
    };
    // With ten rows the last index is 9: 2 - 5 stops at 0, 8 + 5 stops at 9, and 3 + 2 gives 5
    // with no limit met. The index is unsigned, so 0 - 1 must stop at 0 and not wrap round.
    for (Case c : {Case{2, -5, 0}, Case{8, 5, 9}, Case{3, 2, 5}, Case{0, -1, 0}}) {
        tab().cursor = c.from;
        // Cleared so that the flag seen afterwards comes from this command. It is expected even
        // when the cursor cannot move, as with 0 and -1.
        tab().scroll_to_cursor = false;
        run(Command::move_cursor(c.delta));
        EXPECT_EQ(tab().cursor, c.to) << c.from << " " << c.delta;
        EXPECT_TRUE(tab().scroll_to_cursor);
    }
    // The last case left the cursor at 0, so both commands have to move it.
    run(Command(C::CursorEnd));
    EXPECT_EQ(tab().cursor, 9u);
    run(Command(C::CursorHome));
    EXPECT_EQ(tab().cursor, 0u);
}

TEST_F(NavigationTest, MoveCursorOnAnEmptyListChangesNothing) {
    open(make_tree(dir + "/empty", 0, 0));
    // An empty folder still lists ".." unless it is a root.
    tab().visible.clear();
    // With no rows, "size - 1" would wrap to a huge index, so a clamp has to treat the empty list
    // on its own.
    tab().cursor = 0;
    run(Command::move_cursor(3));
    EXPECT_EQ(tab().cursor, 0u);
}

TEST_F(NavigationTest, MarksSelectAllAndInvert) {
    open(make_tree(dir + "/three", 3, 0));
    ASSERT_EQ(rows(), 4u);  // "..", f00, f01, f02
    // Marks the three files and leaves ".." out. Run again with everything marked, it clears the
    // marks.
    run(Command(C::SelectAll));
    EXPECT_EQ(tab().selection.size(), 3u);
    run(Command(C::SelectAll));
    EXPECT_TRUE(tab().selection.empty());

    tab().cursor = 3;
    run(Command(C::MarkAndDown));  // the last row: marked, cursor stays
    EXPECT_EQ(tab().selection.size(), 1u);
    EXPECT_EQ(tab().cursor, 3u);
    tab().cursor = 0;
    run(Command(C::Mark));  // ".." is never marked
    EXPECT_EQ(tab().selection.size(), 1u);
    // Only f02 was marked, so f00 and f01 are marked now; ".." stays out here too.
    run(Command(C::InvertSelection));
    EXPECT_EQ(tab().selection.size(), 2u);
    run(Command(C::ClearSelection));
    EXPECT_TRUE(tab().selection.empty());
}

TEST_F(NavigationTest, TabsOpenCloseAndFocus) {
    const std::string root = make_tree(dir + "/root", 1, 2);
    open(root);
    PaneState& pane = app->panes[app->active_side];
    run(Command(C::CloseTab));  // the only tab stays
    EXPECT_EQ(pane.tabs.size(), 1u);

    // One tab and two new ones make three. A new tab becomes current and shows the folder it was
    // opened from.
    run(Command(C::NewTab));
    run(Command(C::NewTab));
    ASSERT_EQ(pane.tabs.size(), 3u);
    EXPECT_EQ(pane.current, 2u);
    EXPECT_EQ(pane.tabs[2].location, root);
    // Emptied so that the count below is of what CloseTab alone adds.
    app->pending_commands.clear();
    run(Command(C::CloseTab));  // closing the last of three: the new last is current
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_EQ(pane.current, 1u);
    // Its server, if any, is released once nothing uses it.
    ASSERT_EQ(app->pending_commands.size(), 1u);
    EXPECT_EQ(app->pending_commands[0].id(), C::TrackServer);
    // path() gives a pointer, so it is checked before the next line reads through it.
    ASSERT_NE(app->pending_commands[0].path(), nullptr);
    EXPECT_EQ(*app->pending_commands[0].path(), root);

    // A folder already shown (trailing separator ignored) is switched to.
    pane.current = 0;
    run(Command::with_path(C::OpenInNewTab, root + "/"));
    // Both tabs show the root folder; the current one is kept and not exchanged for its twin at
    // index 1.
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_EQ(pane.current, 0u);
    // A folder not shown yet opens right after the current tab: from index 0 it goes to 1, and the
    // old tab 1 moves to 2.
    run(Command::with_path(C::OpenInNewTab, root + "/dir1"));
    ASSERT_EQ(pane.tabs.size(), 3u);
    EXPECT_EQ(pane.current, 1u);
    EXPECT_EQ(pane.tabs[1].location, root + "/dir1");
}

TEST_F(NavigationTest, NavigateBackForwardAndUp) {
    const std::string root = make_tree(dir + "/nav", 0, 1);
    open(root);
    run(Command::with_path(C::Navigate, root + "/dir0"));
    EXPECT_EQ(tab().location, root + "/dir0");
    // Going up is a step in the history like any other: Back returns to dir0 and Forward comes up
    // again.
    run(Command(C::GoUp));
    EXPECT_EQ(tab().location, root);
    run(Command(C::Back));
    EXPECT_EQ(tab().location, root + "/dir0");
    run(Command(C::Forward));
    EXPECT_EQ(tab().location, root);

    // Never created, so the navigation fails: the tab keeps its location and the reason goes to
    // the toast.
    run(Command::with_path(C::Navigate, root + "/missing"));
    EXPECT_EQ(tab().location, root);
    EXPECT_TRUE(app->toast.is_error);
    EXPECT_FALSE(app->toast.message.empty());

    // Cut at the NUL the text would name the folder above.
    run(Command::with_path(C::Navigate, root + "/dir0\0\0"s));
    // The "s" suffix keeps both NUL bytes in the string. dir0 exists, so a text cut short would
    // have moved the tab there.
    EXPECT_EQ(tab().location, root);
    EXPECT_EQ(app->toast.message, "A location cannot contain the NUL character");
}

TEST_F(NavigationTest, PathFieldEnterKeepsANameWithEmojiAndStrayBytes) {
    // The first name has four-byte UTF-8 characters at both ends; the second has the bytes FF and
    // FE, which never occur in UTF-8. Both have to come back from the field byte for byte.
    for (const std::string& name : {"\xF0\x9F\x8E\xB5 Плейлисты \xF0\x9F\x8E\xB6"s, "bad \xFF\xFE"s}) {
        const std::string folder = make_tree(dir + "/" + name, 1, 0);
        open(folder);
        // The second round starts from the location the first one left, so a change made by the
        // first edit would carry over.
        for (int opening = 0; opening < 2; ++opening) {
            run(Command(C::EditPath));
            frames(3);
            ASSERT_TRUE(tab().path_edit);
            key(ImGuiKey_Enter);
            // The key is handled in a frame and not through run, so the listing is settled here.
            test::settle_listings(*app);
            EXPECT_FALSE(tab().path_edit) << "Enter ends the edit";
            EXPECT_EQ(tab().location, folder) << "opening " << opening;
            EXPECT_EQ(rows(), 2u) << "the folder lists: \"..\" and its file";
        }
    }
}

TEST_F(NavigationTest, OtherPaneAndQuickView) {
    open(make_tree(dir + "/p", 1, 0));
    run(Command(C::OtherPane));
    EXPECT_EQ(app->active_side, 1u);
    // Quick view takes the inactive pane; the active one keeps the keyboard.
    run(Command(C::ToggleQuickView));
    ASSERT_TRUE(app->quick_view);
    EXPECT_EQ(app->quick_view_side, 0u);
    // Quick view holds side 0, so there is no other pane to go to and side 1 stays active.
    run(Command(C::OtherPane));
    EXPECT_EQ(app->active_side, 1u);
    run(Command(C::ToggleQuickView));
    EXPECT_FALSE(app->quick_view);
    run(Command(C::OtherPane));
    EXPECT_EQ(app->active_side, 0u);
}

TEST_F(NavigationTest, OpenInOtherPaneSwitchesTwoPanesOn) {
    const std::string root = make_tree(dir + "/o", 0, 1);
    open(root);
    app->settings.dual = false;
    // The number is the side the folder is opened from: 0 puts it into pane 1.
    run(Command::open_in_other_pane(0, root + "/dir0"));
    EXPECT_TRUE(app->settings.dual);
    EXPECT_EQ(app->panes[1].tabs[app->panes[1].current].location, root + "/dir0");
}

// A folder opened in the pane quick view occupies takes that pane back; one
// opened from the other side leaves quick view where it is.
TEST_F(NavigationTest, OpenInQuickViewPaneSwitchesQuickViewOff) {
    const std::string root = make_tree(dir + "/q", 0, 1);
    open(root);
    run(Command(C::ToggleQuickView));
    ASSERT_TRUE(app->quick_view);
    ASSERT_EQ(app->quick_view_side, 1u);
    // From side 1 the target is pane 0; from side 0, as below, it is pane 1, where quick view
    // sits.
    run(Command::open_in_other_pane(1, root + "/dir0"));
    EXPECT_TRUE(app->quick_view) << "the target is the active pane, not quick view's";
    run(Command::open_in_other_pane(0, root + "/dir0"));
    EXPECT_FALSE(app->quick_view);
    EXPECT_EQ(app->panes[1].tabs[app->panes[1].current].location, root + "/dir0");
}

TEST_F(NavigationTest, ViewFlagsReachEveryTabAndSay) {
    open(make_tree(dir + "/v", 1, 0));
    // With a second tab the flag is also checked on a tab that is not current.
    run(Command(C::NewTab));
    run(Command(C::ToggleHidden));
    EXPECT_TRUE(app->settings.show_hidden);
    for (const auto& pane : app->panes)
        for (const auto& t : pane.tabs) EXPECT_TRUE(t.show_hidden);
    EXPECT_EQ(app->toast.message, "Hidden files are shown");
    EXPECT_FALSE(app->toast.is_error);
    run(Command(C::ToggleHidden));
    EXPECT_EQ(app->toast.message, "Hidden files are not shown");

    run(Command(C::ToggleRegex));
    for (const auto& pane : app->panes)
        for (const auto& t : pane.tabs) EXPECT_TRUE(t.filter_regex);
    // Compared with its own earlier value, so the default does not matter.
    const bool dual = app->settings.dual;
    run(Command(C::ToggleDual));
    EXPECT_NE(app->settings.dual, dual);
    run(Command(C::ToggleThumbnails));
    EXPECT_TRUE(tab().tiles_view);
}

TEST_F(NavigationTest, FolderSizesNeedAFolder) {
    open(make_tree(dir + "/s", 2, 1));
    // Only a file marked.
    for (std::size_t i = 0; i < rows(); ++i) {
        // "visible" turns a row into an index of "entries"; panel_toggle_selection below takes the
        // row itself.
        const auto& e = tab().entries[tab().visible[i]];
        if (!e.is_dir && !e.is_parent) {
            panel_toggle_selection(tab(), i);
            break;
        }
    }
    run(Command(C::CalculateFolderSizes));
    EXPECT_EQ(app->toast.message, "Select a folder to calculate its size");
    run(Command(C::CalculateAllFolderSizes));
    EXPECT_EQ(app->toast.message, "Select a folder to calculate its size");  // unchanged: one folder started
    // Ends a calculation that may still run before the App is torn down.
    run(Command(C::CancelFolderSizes));
}

TEST_F(NavigationTest, EditPathShowsTheDisplayUrl) {
    open(make_tree(dir + "/e", 0, 0));
    run(Command(C::EditPath));
    ASSERT_TRUE(tab().path_edit);
    EXPECT_EQ(*tab().path_edit, tab().location);
    // Overwritten in place and not navigated to, so no server is needed. The next EditPath runs
    // with the first edit still open and has to replace its text.
    tab().location = "sftp://user@host:22/srv/";
    run(Command(C::EditPath));
    EXPECT_EQ(*tab().path_edit, *remote_display_url("sftp://user@host:22/srv/"));
}

TEST_F(NavigationTest, SelectByMaskAsksForTheMasks) {
    open(make_tree(dir + "/m", 1, 0));
    run(Command(C::SelectByMask));
    ASSERT_TRUE(std::holds_alternative<InputDialog>(app->dialog));
    // Refers into the open dialog, so it must not be used after the next command replaces that
    // dialog; the title is then fetched anew.
    const auto& d = std::get<InputDialog>(app->dialog);
    EXPECT_EQ(d.title, "Select by mask");
    EXPECT_EQ(d.text, "*.*");
    EXPECT_TRUE(std::get<SelectByMaskPurpose>(d.purpose).select);
    run(Command(C::DeselectByMask));
    EXPECT_EQ(std::get<InputDialog>(app->dialog).title, "Deselect by mask");
}

}  // namespace
}  // namespace varnwick
