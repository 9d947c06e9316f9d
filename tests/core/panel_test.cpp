/*
 * Drives whole panels against the in-memory provider and checks what a user would see: rows,
 * cursor, marks, history, errors and reloads. Listings run on other threads, so a test starts one,
 * calls settle() to take it in, and only then looks at the rows. Closed gates in the provider hold
 * a listing or a check in the middle, which makes the states in between testable without relying
 * on timing. Helpers turn rows into names, because `visible` holds positions in `entries` and not
 * the entries themselves.
 */
#include "core/panel.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "panel_fake_provider.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeItem;
using testing::FakeProvider;
using testing::FakeWatchStarter;

// One small file tree with its own provider, watch starter and repaint counter per test, so that
// call counts and live watches start from zero.
struct Env {
    std::shared_ptr<FakeProvider> fs = std::make_shared<FakeProvider>();
    std::shared_ptr<FakeWatchStarter> watches = std::make_shared<FakeWatchStarter>();
    // Shared with the repaint closure, which holds its own reference, so a late repaint from
    // another thread never touches a destroyed Env.
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    PanelServices services;

    Env() {
        services.provider = fs;
        services.watch_starter = watches;
        services.repaint.attach([r = repaints] { ++*r; });
        // /data: a, b, c (folders), x.txt, y.txt; /data/b: inner
        fs->add("/", {"data", true});
        fs->add("/data", {"a", true});
        fs->add("/data", {"b", true});
        fs->add("/data", {"c", true});
        fs->add("/data", {"x.txt", false, 10});
        fs->add("/data", {"y.txt", false, 20});
        // The fourth value marks the item hidden, so by default it is missing from the rows, from
        // file_count and from total_bytes.
        fs->add("/data", {".dot", false, 5, true});
        fs->add("/data/b", {"inner", false, 1});
        fs->add("/", {"other", true});
    }
};

// Polls until the running listing has been taken in.
void settle(Panel& p) {
    // At most 500 rounds of 10 ms, about five seconds, so a listing that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && p.listing; ++i) {
        panel_take_listing(p, 10ms);
    }
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with its next
    // line.
    ASSERT_FALSE(p.listing.has_value());
}

// The rows in display order, after sorting and filtering; `entries` itself may be in another order
// and hold entries that the filter hides.
std::vector<std::string> visible_names(const Panel& p) {
    std::vector<std::string> out;
    for (std::size_t i : p.visible) out.push_back(p.entries[i].name);
    return out;
}

// `row` counts displayed rows with ".." included; a row past the end throws through at().
const FileEntry& shown(const Panel& p, std::size_t row) { return p.entries[p.visible.at(row)]; }

// Marks entries by name, as clicks on their rows do.
void mark(Panel& p, std::initializer_list<std::string> names) {
    for (const auto& name : names) {
        auto row = find_shown_name(p.entries, p.visible, name);
        ASSERT_TRUE(row.has_value()) << name;
        // The panel call toggles, so an entry that is already marked is skipped here; otherwise
        // marking it twice would unmark it.
        if (!p.selection.contains(p.visible[*row])) panel_toggle_selection(p, *row);
    }
}

// The marked entries' os_names in display order.
std::vector<std::string> marked(const Panel& p) {
    // With nothing marked, panel_targets() falls back to the entry under the cursor, so an empty
    // selection is answered before asking it.
    return p.selection.empty() ? std::vector<std::string>{} : panel_targets(p);
}

std::string cursor_name(const Panel& p) {
    const FileEntry* e = p.cursor_entry();
    return e ? e->name : "<none>";
}

void put_cursor(Panel& p, const std::string& name) {
    panel_focus_name(p, name);
    // Focusing an unknown name leaves the cursor where it was without an error, so the result has
    // to be checked.
    ASSERT_EQ(cursor_name(p), name);
}

TEST(PanelListing, NewPanelListsSortedWithParentFirstAndCounters) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "a", "b", "c", "x.txt", "y.txt"}));
    EXPECT_EQ(shown(p, 0).os_name, "/");
    EXPECT_EQ(p.folder_count, 3u);
    EXPECT_EQ(p.file_count, 2u);
    // 10 for x.txt and 20 for y.txt; the 5 bytes of the hidden .dot are not counted.
    EXPECT_EQ(p.total_bytes, 30u);
    ASSERT_TRUE(p.volume_space.has_value());
    EXPECT_EQ(p.volume_space->free, 400u);
    EXPECT_EQ(word(Language::English, panel_title(p)), "data");
}

TEST(PanelListing, HiddenItemsFollowShowHidden) {
    Env env;
    Panel hidden_off = panel_new("/data", false, env.services);
    Panel hidden_on = panel_new("/data", true, env.services);
    settle(hidden_off);
    settle(hidden_on);
    EXPECT_EQ(hidden_off.file_count, 2u);
    EXPECT_EQ(hidden_on.file_count, 3u);
    // Row 4 comes after "..", a, b and c: folders go first, and the dot file leads the files by
    // name.
    EXPECT_EQ(visible_names(hidden_on)[4], ".dot");
}

TEST(PanelListing, ThisPcListsDrivesWithoutParentOrVolume) {
    set_language(Language::English);
    Env env;
    Panel p = panel_new("", false, env.services);
    settle(p);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_FALSE(p.entries[0].is_parent);
    EXPECT_TRUE(p.entries[0].not_selectable);
    // The size shown for a drive is the first value of its volume space; the second drive reports
    // no space and shows 0.
    EXPECT_EQ(p.entries[0].size, 1000u);
    EXPECT_EQ(p.entries[1].size, 0u);  // no space known
    EXPECT_EQ(p.folder_count, 2u);
    EXPECT_FALSE(p.volume_space.has_value());
    EXPECT_EQ(word(Language::English, panel_title(p)), "This PC");
    EXPECT_TRUE(panel_targets(p).empty());      // drives are not targets
    EXPECT_EQ(env.watches->live_watches(), 0);  // This PC is not watched
}

TEST(PanelListing, FastListingIsShownAtOnceSlowOneLater) {
    Env env;
    Panel fast = panel_new("/data", false, env.services);
    EXPECT_FALSE(fast.listing.has_value());  // taken in within the bounded wait
    EXPECT_FALSE(fast.entries.empty());

    // The wait in panel_new() is bounded, so it returns although the listing is stuck at the gate.
    // The gate must be opened again before settle() can succeed.
    env.fs->list_gate.close();  // a listing that hangs until released
    Panel slow = panel_new("/data", false, env.services);
    EXPECT_TRUE(slow.listing.has_value());  // the wait gave up; the panel is usable
    EXPECT_TRUE(slow.entries.empty());
    panel_poll(slow, true);
    EXPECT_TRUE(slow.listing.has_value());
    env.fs->list_gate.open();
    settle(slow);
    EXPECT_EQ(slow.file_count, 2u);
}

TEST(PanelListing, ReplacedListingIsNeverShown) {
    Env env;
    env.fs->list_gate.close();
    Panel p = panel_new("/data", false, env.services);
    ASSERT_TRUE(p.listing.has_value());
    // Copied first because the reload replaces p.listing. The copy still sees the cancellation, so
    // the test can check the old listing after it is gone.
    CancelFlag first = p.listing->cancel;
    panel_reload(p, false);
    EXPECT_TRUE(first.is_cancelled());
    env.fs->list_gate.open();
    settle(p);
    EXPECT_EQ(p.file_count, 2u);
}

TEST(PanelListing, UnreadableFolderShowsParentAndError) {
    Env env;
    env.fs->add_folder("/broken");
    env.fs->fail_listing("/broken", true);
    Panel p = panel_new("/broken", false, env.services);
    settle(p);
    // A first listing that fails leaves only "..", so the user can still get out. A failed refresh
    // differs: it keeps the entries already shown.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_TRUE(p.entries[0].is_parent);
    EXPECT_EQ(word(Language::English, p.listing_error.value_or(Message())), "connection dropped");
    EXPECT_TRUE(p.volume_space.has_value());
    EXPECT_EQ(env.watches->live_watches(), 0);
}

TEST(PanelNavigation, HistoryAndCursorMemory) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    put_cursor(p, "c");
    p.scroll_offset = 42.0f;
    EXPECT_EQ(panel_navigate(p, "/other", true), std::nullopt);
    settle(p);
    EXPECT_EQ(p.back, (std::vector<Location>{"/data"}));
    EXPECT_EQ(p.scroll_offset, 0.0f);

    // Back restores the cursor by name and the scroll offset.
    EXPECT_EQ(panel_back(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "/data");
    // The listing comes back sorted with ".." on top, so the cursor is found again by the
    // remembered name and not by row 0.
    EXPECT_EQ(cursor_name(p), "c");
    EXPECT_EQ(p.scroll_offset, 42.0f);
    EXPECT_EQ(p.forward, (std::vector<Location>{"/other"}));

    EXPECT_EQ(panel_forward(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "/other");
    EXPECT_TRUE(p.forward.empty());

    // Going up puts the cursor on the folder just left, even when another
    // entry was remembered for the parent.
    ASSERT_EQ(panel_navigate(p, "/data/b", true), std::nullopt);
    settle(p);
    EXPECT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "/data");
    EXPECT_EQ(cursor_name(p), "b");
    // Going up counts as a move of its own: by now back holds /data, /other and /data/b, in that
    // order.
    EXPECT_EQ(p.back.back(), "/data/b");
}

TEST(PanelNavigation, GoingUpFromRootLandsOnItsDriveInThisPc) {
    Env env;
    Panel p = panel_new("/", false, env.services);
    settle(p);
    EXPECT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "");
    // The location left was "/", which is also the name of its drive, so the cursor lands on that
    // row in the drive list.
    EXPECT_EQ(cursor_name(p), "/");
    EXPECT_EQ(panel_go_up(p), std::nullopt);  // nothing above This PC
    EXPECT_EQ(p.location, "");
}

// The parent of these roots is not found by cutting a plain path: a share leads to its server, and
// an image root to the folder that holds the image file. Inside an image, going up one level stays
// in the image.
TEST(PanelNavigation, GoingUpFromShareAndImageRootsLandsOnWhatWasLeft) {
    struct Case {
        std::string from;
        std::string up;
        std::string item;
    } cases[] = {
        {"\\\\srv\\docs", "\\\\srv", "docs"},
        {"d64+ftp://me@host/disks/games.d64", "ftp://me@host/disks", "games.d64"},
        {"d64+ftp://me@host/disks/games.d64/GAME.PRG", "d64+ftp://me@host/disks/games.d64", "GAME.PRG"},
    };
    for (const auto& c : cases) {
        Env env;
        // The folder and the item naming it are added separately, since the item is a plain file
        // in its parent's list and so creates no folder of its own.
        env.fs->add_folder(c.from);
        env.fs->add(c.up, {"other", false});
        env.fs->add(c.up, {c.item, false});
        Panel p = panel_new(c.from, false, env.services);
        settle(p);
        ASSERT_EQ(panel_go_up(p), std::nullopt) << c.from;
        settle(p);
        EXPECT_EQ(p.location, c.up) << c.from;
        EXPECT_EQ(cursor_name(p), c.item) << c.from;
    }
}

TEST(PanelNavigation, FolderLeftOnParentEntryRestoresScrollOnly) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    put_cursor(p, "..");
    p.scroll_offset = 7.0f;
    ASSERT_EQ(panel_navigate(p, "/other", true), std::nullopt);
    settle(p);
    ASSERT_EQ(panel_navigate(p, "/data", true), std::nullopt);
    settle(p);
    // The ".." row is not remembered as a name to return to, yet the scroll offset of 7 is still
    // restored.
    EXPECT_EQ(p.scroll_offset, 7.0f);
    EXPECT_EQ(p.cursor, 0u);
}

TEST(PanelNavigation, SameFolderAddsNoHistoryAndResetsSelectionAndFilter) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    put_cursor(p, "x.txt");
    panel_toggle_selection(p, p.cursor);
    p.filter_text = "x";
    // "/data/" and "/data" count as one folder, so nothing is pushed to the history. It is still a
    // fresh visit that clears marks and filter, while the cursor stays on its entry by name.
    ASSERT_EQ(panel_navigate(p, "/data/", true), std::nullopt);
    settle(p);
    EXPECT_TRUE(p.back.empty());
    EXPECT_TRUE(p.selection.empty());
    EXPECT_TRUE(p.filter_text.empty());
    EXPECT_EQ(cursor_name(p), "x.txt");
}

TEST(PanelNavigation, FailedCheckChangesNothingAndFailedBackKeepsItsEntry) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    auto error = panel_navigate(p, "/missing", true);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(test::english(*error), "/missing: not found");
    EXPECT_EQ(p.location, "/data");
    EXPECT_TRUE(p.back.empty());

    ASSERT_EQ(panel_navigate(p, "/data/a", true), std::nullopt);
    settle(p);
    env.fs->set_check_error("/data", "gone for now");
    // The check runs before the history changes, so a failed step back leaves both the location
    // and the entry in back as they were.
    EXPECT_EQ(test::english(panel_back(p)), "gone for now");
    EXPECT_EQ(p.back, (std::vector<Location>{"/data"}));  // kept for another try
    EXPECT_EQ(p.location, "/data/a");

    Panel fresh = panel_new("/data", false, env.services);
    EXPECT_EQ(panel_back(fresh), std::nullopt);  // empty history: nothing happens
    EXPECT_EQ(fresh.location, "/data");
}

TEST(PanelNavigation, CheckThatHangsIsCutOffAndNavigationGoesOn) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    env.fs->check_gate.close();
    // The check is stuck at its gate, so the bounded wait ends without an answer. That counts as
    // no error, and the listing is left to report a folder that is really gone.
    EXPECT_EQ(panel_navigate(p, "/data/a", true), std::nullopt);
    EXPECT_EQ(p.location, "/data/a");
    env.fs->check_gate.open();
    settle(p);
}

TEST(PanelNavigation, OpeningTheFtpFolderUnderTheCursorSkipsTheCheck) {
    Env env;
    const std::string root = "ftp://me@host/";
    env.fs->add(root, {"pub", true});
    env.fs->add_folder("ftp://me@host/pub");
    env.fs->add_folder("ftp://me@host/other");
    Panel p = panel_new(root, false, env.services);
    settle(p);
    put_cursor(p, "pub");
    ASSERT_EQ(p.cursor_entry()->os_name, "ftp://me@host/pub");
    // The count is compared before and after, because only the number of checks tells the two
    // paths apart. The folder under the cursor was just listed by the server, so opening it adds
    // none; any other address adds one.
    int checks = env.fs->check_calls;
    ASSERT_EQ(panel_navigate(p, "ftp://me@host/pub", true), std::nullopt);
    EXPECT_EQ(env.fs->check_calls, checks);
    settle(p);
    ASSERT_EQ(panel_navigate(p, "ftp://me@host/other", true), std::nullopt);
    EXPECT_EQ(env.fs->check_calls, checks + 1);
}

TEST(PanelNavigation, CursorMemoryIsEmptiedAtFiveHundredFolders) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    // Fills the memory to its limit. Leaving /data then empties it before storing the new place,
    // so one record remains and not 501.
    for (int i = 0; i < 500; ++i) p.cursor_memory["/f" + std::to_string(i)] = CursorMemory{};
    ASSERT_EQ(panel_navigate(p, "/data/a", true), std::nullopt);
    EXPECT_EQ(p.cursor_memory.size(), 1u);
    EXPECT_TRUE(p.cursor_memory.count("/data"));
}

TEST(PanelPathList, ParentLeadsBackAndNamesAreRelative) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    panel_show_paths(p, "/data", {"/data/b/inner", "/data/x.txt", "/data/gone", "/data/.dot"}, "Found");
    settle(p);
    EXPECT_EQ(word(Language::English, panel_title(p)), "Found");
    // Four paths were asked for and one is missing, which leaves three, plus the ".." row.
    ASSERT_EQ(p.entries.size(), 4u);  // the missing path is left out
    EXPECT_TRUE(shown(p, 0).is_parent);
    // The ".." of a path list leads to the folder the list was made for, not to that folder's
    // parent, so going up from it returns to /data and not to "/".
    EXPECT_EQ(shown(p, 0).os_name, "/data");
    EXPECT_EQ(p.cursor, 1u);
    EXPECT_EQ(visible_names(p)[1], ".dot");  // hidden items stay in a path list
    EXPECT_EQ(visible_names(p)[2], "b/inner");
    EXPECT_EQ(shown(p, 2).os_name, "/data/b/inner");
    EXPECT_EQ(env.watches->live_watches(), 0);  // a path list is not watched

    EXPECT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_FALSE(p.paths.has_value());
    EXPECT_EQ(p.location, "/data");
}

TEST(PanelFilterSort, FilterKeepsCursorEntryAndSortKeepsFoldersFirst) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    put_cursor(p, "y.txt");
    p.filter_text = "txt";
    panel_refilter(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "x.txt", "y.txt"}));  // ".." stays
    EXPECT_EQ(cursor_name(p), "y.txt");
    p.filter_text.clear();
    panel_refilter(p);

    p.sort_key = SortKey::Size;
    p.sort_ascending = false;
    panel_resort(p);
    // Folders stay ahead of files in either direction. Their sizes are all 0, so they fall back to
    // their names, which also run backwards here; among the files 20 comes before 10.
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "c", "b", "a", "y.txt", "x.txt"}));
    EXPECT_EQ(cursor_name(p), "y.txt");

    // A pattern that does not compile lets no entry but ".." through.
    p.filter_regex = true;
    p.filter_text = "(";
    panel_refilter(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{".."}));
    // The error is kept apart from the empty result, since a valid pattern that matches nothing
    // would show the same single row.
    EXPECT_TRUE(p.filter_error);
}

TEST(PanelFilterSort, ListingSortedWithAnotherKeyIsSortedAgain) {
    Env env;
    env.fs->list_gate.close();
    Panel p = panel_new("/data", false, env.services);
    // The listing was started with the earlier key, so taking it in must notice the change and
    // sort again.
    p.sort_key = SortKey::Size;  // changed while the listing runs
    env.fs->list_gate.open();
    settle(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "a", "b", "c", "x.txt", "y.txt"}));
    p.sort_ascending = false;
    panel_reload(p, false);
    settle(p);
    // Rows 0 to 3 are ".." and the three folders; descending by size, the 20 bytes of y.txt come
    // next, ahead of the 10 of x.txt.
    EXPECT_EQ(visible_names(p)[4], "y.txt");
}

TEST(PanelFocus, FocusNameWaitsForTheRunningListing) {
    Env env;
    env.fs->list_gate.close();
    Panel p = panel_new("/data", false, env.services);
    // No entries exist yet, so the name is held until the listing arrives and is looked up then.
    panel_focus_name(p, "Y.TXT");  // ASCII case ignored
    env.fs->list_gate.open();
    settle(p);
    EXPECT_EQ(cursor_name(p), "y.txt");
    panel_focus_name(p, "a");
    EXPECT_EQ(cursor_name(p), "a");
    panel_focus_name(p, "nothing");
    EXPECT_EQ(cursor_name(p), "a");
}

TEST(PanelSelection, OperationsSkipParentAndWorkOnVisibleEntries) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    // The ends may come in either order: rows 0 to 4 are five rows, and without ".." four are
    // marked.
    panel_select_range(p, 4, 0);
    EXPECT_EQ(p.selection.size(), 4u);  // ".." is not selectable
    panel_invert_selection(p);
    EXPECT_EQ(marked(p), (std::vector<std::string>{"/data/y.txt"}));
    panel_toggle_selection(p, 5);
    EXPECT_TRUE(p.selection.empty());
    panel_toggle_selection(p, 0);
    // Row 99 does not exist and row 0 is "..", so neither call marks anything.
    panel_toggle_selection(p, 99);
    EXPECT_TRUE(p.selection.empty());

    // Select all twice: everything, then nothing, including filtered-out marks.
    panel_select_all(p);
    EXPECT_EQ(p.selection.size(), 5u);
    p.filter_text = "x";
    panel_refilter(p);
    // Only x.txt is shown besides ".." and it is already marked, so this counts as the second
    // select all and clears the four marks hidden by the filter too.
    panel_select_all(p);
    EXPECT_TRUE(p.selection.empty());
}

TEST(PanelSelection, TargetsIncludeHiddenSelectionAndFallBackToCursor) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    put_cursor(p, "..");
    EXPECT_TRUE(panel_targets(p).empty());
    put_cursor(p, "a");
    EXPECT_EQ(panel_targets(p), (std::vector<std::string>{"/data/a"}));
    mark(p, {"y.txt", "b"});
    p.filter_text = "y";
    panel_refilter(p);
    // The filter hides b, but its mark still counts, so an operation would reach it. The cursor
    // fallback is used only while nothing is marked.
    EXPECT_EQ(panel_targets(p), (std::vector<std::string>{"/data/b", "/data/y.txt"}));
}

TEST(PanelSelection, MaskSelectsAndDeselectsByFileName) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    EXPECT_FALSE(panel_select_by_mask(p, "*.txt", true).has_value());
    EXPECT_EQ(marked(p), (std::vector<std::string>{"/data/x.txt", "/data/y.txt"}));
    // With false the mask only removes marks from entries it matches; x.txt does not match and
    // keeps its mark.
    EXPECT_FALSE(panel_select_by_mask(p, "y*", false).has_value());
    EXPECT_EQ(marked(p), (std::vector<std::string>{"/data/x.txt"}));
}

TEST(PanelRefresh, KeepsCursorAndSurvivingSelection) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    mark(p, {"x.txt", "y.txt"});
    put_cursor(p, "y.txt");
    env.fs->remove("/data", "x.txt");
    panel_refresh(p);
    settle(p);
    EXPECT_EQ(marked(p), (std::vector<std::string>{"/data/y.txt"}));
    // Removing x.txt moves y.txt from row 5 to row 4; the cursor follows the name.
    EXPECT_EQ(cursor_name(p), "y.txt");
    env.fs->remove("/data", "y.txt");
    panel_refresh(p);
    settle(p);
    EXPECT_TRUE(p.selection.empty());
    // The entry under the cursor is gone, so there is no name left to follow and the cursor ends
    // on "..".
    EXPECT_EQ(p.cursor, 0u);
}

TEST(PanelRefresh, FailedRefreshKeepsEntriesSelectionAndWatch) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    ASSERT_EQ(env.watches->live_watches(), 1);
    mark(p, {"x.txt"});
    put_cursor(p, "b");
    env.fs->fail_listing("/data", true);
    panel_refresh(p);
    settle(p);
    EXPECT_EQ(word(Language::English, p.listing_error.value_or(Message())), "connection dropped");
    // Every value from before the failed read is still there; the error is the only thing that
    // changes. The watch must stay as well, since it is what later triggers the reload.
    EXPECT_EQ(p.file_count, 2u);
    EXPECT_EQ(visible_names(p).size(), 6u);
    EXPECT_EQ(p.selection.size(), 1u);
    EXPECT_EQ(cursor_name(p), "b");
    EXPECT_EQ(env.watches->live_watches(), 1);

    // The folder comes back: the next change reloads it and clears the error.
    env.fs->fail_listing("/data", false);
    env.watches->change("/data");
    // Moves the last listing into the past, so the pacing delay is already over and the next poll
    // reloads at once.
    p.last_listing_at -= 10s;
    panel_poll(p, true);
    settle(p);
    EXPECT_FALSE(p.listing_error.has_value());
}

TEST(PanelWatch, WatchIsStartedOnceAndReplacedOnNavigation) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    EXPECT_EQ(env.watches->live_watches(), 1);
    panel_refresh(p);
    settle(p);
    EXPECT_EQ(env.watches->live_watches(), 1);
    ASSERT_EQ(panel_navigate(p, "/data/a", true), std::nullopt);
    settle(p);
    EXPECT_EQ(env.watches->live_watches(), 1);
    // Zero handlers ran: navigating dropped the old watch, so changes in a folder no longer shown
    // cannot reload the panel.
    EXPECT_EQ(env.watches->change("/data"), 0);
    EXPECT_EQ(env.watches->change("/data/a"), 1);
}

// The watch is armed before the folder is read: a file added while a newly
// opened folder is being read makes the panel read it again.
TEST(PanelWatch, ChangeWhileANewFolderIsReadIsNotLost) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    env.fs->list_gate.close();
    ASSERT_EQ(panel_navigate(p, "/data/b", true), std::nullopt);
    // The listing thread is held inside the read; its watch is already live.
    int noticed = 0;
    // The watch is started on the listing thread, so it may not exist yet when navigation returns.
    // The loop tries for about a second until one handler answers.
    for (int i = 0; i < 500 && noticed == 0; ++i) {
        noticed = env.watches->change("/data/b");
        if (noticed == 0) std::this_thread::sleep_for(2ms);
    }
    env.fs->list_gate.open();
    settle(p);
    EXPECT_EQ(noticed, 1);
    // settle() only takes the listing in and never polls, so the flag raised during the read is
    // still set for the next poll to act on.
    EXPECT_TRUE(p.changed->load());
    EXPECT_EQ(env.watches->live_watches(), 1);
    EXPECT_EQ(env.watches->change("/data"), 0);
}

TEST(PanelWatch, BurstOfChangesAsksForOneRepaint) {
    auto changed = std::make_shared<std::atomic<bool>>(false);
    auto repaints = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier repaint;
    repaint.attach([repaints] { ++*repaints; });
    auto handler = watch_change_handler(changed, repaint);
    for (int i = 0; i < 10; ++i) handler();
    // Ten changes raise the same flag, and while it stays set no further repaint is requested, so
    // a busy folder does not flood the interface.
    EXPECT_EQ(*repaints, 1);
    EXPECT_TRUE(changed->load());
}

TEST(PanelWatch, HiddenTabMarksStaleAndReloadsWhenShown) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    int lists = env.fs->list_calls;
    env.watches->change("/data");
    panel_poll(p, false);
    EXPECT_TRUE(p.stale);
    // The poll of a hidden tab moves the note from `changed` to `stale`. Clearing `changed` lets
    // the next change ask for a repaint again, while `stale` waits for the tab to be shown.
    EXPECT_FALSE(p.changed->load());
    EXPECT_EQ(env.fs->list_calls, lists);
    panel_poll(p, true);
    EXPECT_FALSE(p.stale);
    settle(p);
    EXPECT_EQ(env.fs->list_calls, lists + 1);
}

TEST(PanelWatch, ChangesReloadAtMostOncePerPacingDelay) {
    Env env;
    // Set before the panel is made, because the listing thread reads it without a lock.
    env.fs->list_delay = 100ms;  // paced by 4 x 100 ms
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    int lists = env.fs->list_calls;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> taken;
    auto last_at = p.last_listing_at;
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        env.watches->change("/data");
        panel_poll(p, true);
        // The time moves only when a listing has been taken in, so each new value marks one
        // finished reload.
        if (p.last_listing_at != last_at) {
            taken.push_back(p.last_listing_at);
            last_at = p.last_listing_at;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Calls are counted when they start, so a reload still running when the loop ends is included.
    int reloads = env.fs->list_calls - lists;
    EXPECT_GE(reloads, 1);
    EXPECT_LE(reloads, 4);  // 1.5 s / (400 ms + the listing itself)
    // Checks the gap between finished listings directly, which holds however slow the machine is;
    // the upper bound on the count alone would not show two reloads close together.
    for (std::size_t i = 1; i < taken.size(); ++i) EXPECT_GE(taken[i] - taken[i - 1], 400ms);
}

TEST(PanelDuplicate, CopiesPlaceAndOrderButNotSelection) {
    Env env;
    Panel p = panel_new("/data", false, env.services);
    settle(p);
    p.sort_key = SortKey::Size;
    p.sort_ascending = false;
    mark(p, {"a"});
    panel_show_paths(p, "/data", {"/data/x.txt"}, "Results");
    settle(p);
    Panel copy = panel_duplicate(p);
    // The copy reads its entries through a listing of its own and has to be settled separately.
    settle(copy);
    EXPECT_EQ(copy.sort_key, SortKey::Size);
    EXPECT_FALSE(copy.sort_ascending);
    EXPECT_TRUE(copy.selection.empty());
    ASSERT_TRUE(copy.paths.has_value());
    // The ".." row and x.txt: the copy shows the same path list, not the whole of /data.
    EXPECT_EQ(copy.entries.size(), 2u);
}

}  // namespace
}  // namespace varnwick
