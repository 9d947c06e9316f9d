/*
 * Checks the sidebar's favourites and drive rows, from plain functions up to whole frames of the
 * interface. Reordering, proposed names, labels and drop slots are tested on values alone. The
 * fixture then builds an app with three favourites and drives it frame by frame with pointer and
 * keys, so that clicks, drags and the editor change the settings as they would for a user.
 * Settings are saved in the background, so the tests wait for the saver to be idle before they
 * read the file back. The last test counts repaints after drive probes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_panes.hpp"
#include "app/app_test_support.hpp"
#include "app/language.hpp"
#include "app/sidebar/drive_info_cache.hpp"
#include "app/sidebar/favorite_actions.hpp"
#include "app/sidebar/place_edit_dialog.hpp"
#include "app/sidebar/sidebar.hpp"
#include "app/sidebar/sidebar_row.hpp"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

std::vector<Place> named(std::initializer_list<const char*> names) {
    std::vector<Place> out;
    for (const char* n : names) out.push_back(Place{n, std::string("/") + n, {}, {}, place_icon::folder});
    return out;
}
// Joins the names without a separator, so a list of one-letter names reads as one word such as
// "bcade".
std::string order(const std::vector<Place>& places) {
    std::string s;
    for (const auto& p : places) s += p.name;
    return s;
}

// The target of MoveTo is a slot in the list as it was before the move. Taking "a" from 0 to 3
// puts it before "d", which was at 3, and gives "bcade", so its final index is 2.
TEST(FavoriteReorder, MovesSwapsAndRemovesWithinTheList) {
    using K = FavoriteRequest::Kind;
    struct Case {
        K kind;
        std::size_t index, to;
        const char* expected;
        bool saved;
    } cases[] = {
        {K::MoveTo, 0, 3, "bcade", true},   // lands before the one that was at 3
        {K::MoveTo, 3, 0, "dabce", true},   // to the front
        {K::MoveTo, 1, 99, "acdeb", true},  // past the end appends
        {K::MoveTo, 2, 2, "abcde", true},   // its own slot: same order, still saved
        {K::MoveTo, 5, 0, "abcde", false},  // no such favourite
        {K::MoveUp, 0, 0, "abcde", false},  {K::MoveUp, 4, 0, "abced", true}, {K::MoveDown, 4, 0, "abcde", false},
        {K::MoveDown, 0, 0, "bacde", true}, {K::Remove, 2, 0, "abde", true},  {K::Remove, 7, 0, "abcde", false},
    };
    for (const auto& c : cases) {
        auto places = named({"a", "b", "c", "d", "e"});
        // The result tells whether the list has to be saved. It is false when the index is out of
        // range or a step up or down would leave the list.
        EXPECT_EQ(favorites_reorder(places, {c.kind, c.index, c.to, {}}), c.saved) << c.expected;
        EXPECT_EQ(order(places), c.expected);
    }
}

TEST(FavoriteProposal, NamesAndIconsFromThePath) {
    set_language(Language::English);
    // The root has no last path component to take a name from, so the path itself becomes the
    // name.
    const Place root = favorite_for_path("/");
    EXPECT_EQ(root.icon, place_icon::drive);
    EXPECT_EQ(root.name, "/");
    const Place photos = favorite_for_path("/home/me/Фото");
    EXPECT_EQ(photos.icon, place_icon::folder);
    EXPECT_EQ(photos.name, "Фото");
    EXPECT_EQ(photos.path, "/home/me/Фото");
    // A name with an invalid byte is shown replaced, the folder stays raw.
    const Place raw = favorite_for_path("/tmp/a\xff");
    EXPECT_EQ(raw.path, "/tmp/a\xff");
    EXPECT_NE(raw.name.find("a"), std::string::npos);
    EXPECT_EQ(raw.name.find('\xff'), std::string::npos);
}

TEST(DriveRows, LabelsAndUsageColours) {
    set_language(Language::English);
    DriveInfo stick{true, 100, 10, "STICK", DriveType::Removable};
    // The volume label comes first and the folder's name follows in brackets; without a label, a
    // translated name for the type of drive takes its place.
    EXPECT_EQ(sidebar_drive_label("/media/me/STICK", stick), "STICK (STICK)");
    stick.label.clear();
    EXPECT_EQ(sidebar_drive_label("/media/me/STICK", stick), "USB Drive (STICK)");
    set_language(Language::Russian);
    EXPECT_EQ(sidebar_drive_label("/media/me/STICK", stick), "Съёмный диск (STICK)");
    set_language(Language::English);

    // The three shares, 50, 85 and 95 percent used, fall into three different colour bands.
    EXPECT_EQ(drive_usage_colour(0.5), accent());
    EXPECT_EQ(drive_usage_colour(0.85), rgb(0xFF9646));
    EXPECT_EQ(drive_usage_colour(0.95), rgb(0xF05A5A));
    EXPECT_EQ(drive_used_bytes(100, 30), 70u);
    EXPECT_EQ(drive_used_bytes(100, 130), 0u);  // more free than total never wraps
}

TEST(DriveRows, DropSlotFollowsRowCentres) {
    // The row centres are at 20, 64 and 108. The slot is the number of centres above the pointer:
    // at y = 50 that is 1, and at y = 110 it is 3, the end of the list.
    const std::vector<ImRect> rows = {ImRect(0, 0, 10, 40), ImRect(0, 44, 10, 84), ImRect(0, 88, 10, 128)};
    EXPECT_EQ(favorite_drop_slot(rows, -5.0f, 1), 0u);
    EXPECT_EQ(favorite_drop_slot(rows, 50.0f, 0), 1u);
    EXPECT_EQ(favorite_drop_slot(rows, 110.0f, 0), 3u);
    EXPECT_EQ(favorite_drop_slot(rows, std::nullopt, 2), 2u);  // pointer outside: no move
}

// Gives each test a scratch folder with subfolders a, b and c, an app opened on that folder, and a
// favourite for each subfolder in the same order.
class SidebarFrames : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        for (const char* n : {"a", "b", "c"}) fs::create_directories(dir + "/" + n);
        app = test::make_test_app(dir);
        for (const char* n : {"a", "b", "c"})
            app->settings.places.push_back(Place{n, dir + "/" + n, {}, {}, place_icon::folder});
        // Draws one frame before a test sends input, so that the first pointer event meets a
        // sidebar already laid out.
        ui.frame(*app, window);
    }
    // Releases the app while the window, the interface and the scratch folder still exist.
    void TearDown() override { app.reset(); }
    // The centre of favourite row `i` of the icon-only sidebar: below the menu
    // bar (30) and the panel margin (14), 44-point rows 8 points apart.
    static ImVec2 row_centre(int i) { return ImVec2(34.0f, 30.0f + 14.0f + static_cast<float>(i) * 52.0f + 22.0f); }
    // Sets the pointer and the left button, then draws one frame. A click therefore takes three
    // calls: hover, press and release.
    void pointer(ImVec2 at, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
        ui.frame(*app, window);
    }

    test::TempFolder scratch_{"sidebar"};
    std::string dir;
    test::HeadlessUi ui;
    test::FakeWindow window;
    std::unique_ptr<App> app;
};

TEST_F(SidebarFrames, ClickOpensTheFavouriteAndDragReordersAndSaves) {
    pointer(row_centre(1), false);
    pointer(row_centre(1), true);
    pointer(row_centre(1), false);
    // Lets the folder's listing finish before the tab is examined.
    test::settle_listings(*app);
    EXPECT_EQ(active_tab(*app).location, dir + "/b");

    // Row 0 dragged below the last row's centre goes to the end.
    pointer(row_centre(0), true);
    // Moves in steps of 10 points with the button held, so the app sees a drag and not a jump. The
    // centres are at y = 66, 118 and 170; the release at 185 is below the last one, which is slot
    // 3, the end.
    for (float y = row_centre(0).y; y < row_centre(2).y + 15; y += 10) pointer(ImVec2(34, y), true);
    EXPECT_TRUE(app->sidebar_drag.active);
    pointer(ImVec2(34, row_centre(2).y + 15), false);
    EXPECT_FALSE(app->sidebar_drag.active);
    EXPECT_EQ(order(app->settings.places), "bca");
    app->settings_saver->wait_idle();
    // Reads the file back to show that the new order was stored and not just changed in memory. It
    // has to follow the wait for the saver.
    EXPECT_EQ(order(load_settings().places), "bca");
    // The drag did not also count as a click on a row.
    EXPECT_EQ(active_tab(*app).location, dir + "/b");

    // Dropped on its own slot: nothing moves.
    pointer(row_centre(1), true);
    // 12 points below the centre is still inside the 44-point row. That is slot 2, in front of the
    // row that already follows, so the order stays the same.
    pointer(ImVec2(34, row_centre(1).y + 12), true);
    pointer(ImVec2(34, row_centre(1).y + 12), false);
    EXPECT_EQ(order(app->settings.places), "bca");
}

TEST_F(SidebarFrames, AddRowOpensTheEditorForTheCurrentFolder) {
    // With three favourites in rows 0 to 2, the row for adding one is row 3.
    const ImVec2 add = row_centre(3);
    pointer(add, false);
    pointer(add, true);
    pointer(add, false);
    auto* edit = std::get_if<PlaceEditDialog>(&app->dialog);
    ASSERT_NE(edit, nullptr);
    // No index means the editor will append a new favourite instead of rewriting one.
    EXPECT_FALSE(edit->state.index);
    EXPECT_EQ(edit->state.folder, dir);
    EXPECT_EQ(edit->state.icon, place_icon::folder);

    // Closes the dialog first, so the next check cannot be met by the editor that was already
    // open.
    app->dialog = std::monostate{};
    // An empty location is This PC, which gets its own name and icon in the proposal.
    panel_navigate(active_tab_mut(*app), std::string(), false);
    favorite_edit_open(*app, {FavoriteRequest::Kind::AddCurrentFolder, 0, 0, {}}, false);
    edit = std::get_if<PlaceEditDialog>(&app->dialog);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->state.name, "This PC");
    EXPECT_EQ(edit->state.folder, "");
    EXPECT_EQ(edit->state.icon, place_icon::pc);

    app->dialog = std::monostate{};
    // There are three favourites, so index 9 names none and no dialog may open.
    favorite_edit_open(*app, {FavoriteRequest::Kind::EditExisting, 9, 0, {}}, false);
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(SidebarFrames, EditorRefusesEmptyNamesAndMissingFoldersAndStoresTheRest) {
    std::ofstream(dir + "/file.txt") << "x";
    PlaceEditState s = place_edit_state_new(std::nullopt, favorite_for_path(dir + "/a"), false);
    struct Case {
        const char* name;
        std::string folder;
        const char* error;
    } refusals[] = {
        {"   ", dir, "Enter a name"},
        {"x", dir + "/file.txt", "No such folder"},
        {"x", dir + "/gone", "No such folder"},
        // Texts that name no folder the program can open, whatever their form.
        {"x", "no/such", "No such folder"},
        {"x", "a", "No such folder"},
        {"x", ".", "No such folder"},
        {"x", "~/Nowhere", "No such folder"},
        {"x", "~", "No such folder"},
        {"x", "\\\\nosuch.invalid\\share", "No such folder"},
        {"x", "C:\\Nowhere", "No such folder"},
        {"x", "sftp://", "No such folder"},
    };
    for (const auto& c : refusals) {
        s.name = c.name;
        s.folder = c.folder;
        // Saving returns the error text, or nothing on success; the empty fallback turns an
        // unexpected success into a readable mismatch. The folder "a" does exist below the current
        // one, yet it is refused, so relative names are not resolved against the open tab.
        EXPECT_EQ(place_edit_save(*app, s).value_or(""), c.error);
    }
    EXPECT_EQ(app->settings.places.size(), 3u);

    // A link to a folder is followed; a folder on a server that is not
    // connected is taken by its address, without connecting.
    fs::create_directory_symlink(dir + "/a", dir + "/link");
    for (const std::string& folder : {dir + "/link", std::string("sftp://me@127.0.0.1:1/srv/Документы")}) {
        s.name = "x";
        s.folder = folder;
        EXPECT_FALSE(place_edit_save(*app, s)) << folder;
        ASSERT_EQ(app->settings.places.size(), 4u);
        EXPECT_EQ(app->settings.places.back().path, folder);
        // Removes the added favourite so that the next folder starts from three again and the
        // count of 4 holds for both.
        app->settings.places.pop_back();
    }

    // The blanks around the name are cut off when it is saved.
    s.name = "  PC  ";
    s.folder = "   ";  // blank is This PC
    EXPECT_FALSE(place_edit_save(*app, s));
    ASSERT_EQ(app->settings.places.size(), 4u);
    EXPECT_EQ(app->settings.places.back().name, "PC");
    EXPECT_EQ(app->settings.places.back().path, "");

    // An existing favourite is rewritten in place; one whose index went away is appended.
    PlaceEditState edit = place_edit_state_new(1, app->settings.places[1], false);
    edit.color = Rgb{1, 2, 3};
    EXPECT_FALSE(place_edit_save(*app, edit));
    EXPECT_EQ(app->settings.places[1].color, (Rgb{1, 2, 3}));
    EXPECT_EQ(app->settings.places[1].name, "b");
    // The list has four entries, so 99 points past its end and the save adds a fifth.
    edit.index = 99;
    EXPECT_FALSE(place_edit_save(*app, edit));
    EXPECT_EQ(app->settings.places.size(), 5u);
    app->settings_saver->wait_idle();
    EXPECT_EQ(load_settings().places.size(), 5u);
}

TEST_F(SidebarFrames, EditorKeepsAFolderOfAnyNameByteForByteAcrossARestart) {
    // A lone 0xFF is no UTF-8: shown as U+FFFD it would name another folder.
    const std::string raw = dir + "/Дерево 🌳 木\xff";
    fs::create_directories(raw);
    // The name field itself is the text bridge's: a name of the 16-bit plane.
    app->settings.places.push_back(Place{"Дерево 木", raw, {}, {}, place_icon::folder});
    favorite_edit_open(*app, {FavoriteRequest::Kind::EditExisting, 3, 0, {}}, false);
    // The editor as the user sees it: the name field has the keys, Enter saves.
    for (int i = 0; i < 3; ++i) ui.frame(*app, window);
    ASSERT_TRUE(std::holds_alternative<PlaceEditDialog>(app->dialog));
    // The key goes down for one frame and is released afterwards. The frames that follow let the
    // dialog save and close.
    ui.press(ImGuiKey_Enter);
    ui.frame(*app, window);
    ui.release();
    for (int i = 0; i < 3; ++i) ui.frame(*app, window);
    EXPECT_FALSE(std::holds_alternative<PlaceEditDialog>(app->dialog));
    ASSERT_EQ(app->settings.places.size(), 4u);
    EXPECT_EQ(app->settings.places[3].path, raw);

    app->settings_saver->wait_idle();
    // Opened in binary, so that the bytes compared are exactly those on disk.
    std::ifstream in(*settings_file_path(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields are separated by tabs. In the path, the lone byte is written as the four
    // characters \xff while valid UTF-8 stays as it is; the two fields after the path are empty.
    EXPECT_NE(saved.find("\nplace\tfolder\tДерево 木\t" + dir + "/Дерево 🌳 木\\xff\t\t\n"), std::string::npos) << saved;
    const Settings again = load_settings();
    ASSERT_EQ(again.places.size(), 4u);
    EXPECT_EQ(again.places[3].path, raw);
}

TEST(DriveProbe, RepaintsOnlyWhenTheInformationChanged) {
    // Declared before the app so that it outlives it, since the drive query holds a reference to
    // it. It is atomic because the query may run on another thread.
    std::atomic<int> label{0};
    AppInit init;
    init.apply_theme = false;
    test::private_home();
    init.settings = Settings{};
    init.query_drive = [&label](const std::string&) {
        return DriveInfo{true, 100, 50, "L" + std::to_string(label.load()), DriveType::Fixed};
    };
    // No drives are listed from the system, so the repaints counted below come from the probes
    // made here and not from the machine's own drives.
    init.drive_sources.drive_roots = [] { return std::vector<std::string>{}; };
    init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
    init.drive_sources.wait = [](std::chrono::milliseconds) { return true; };
    auto app = app_new(std::move(init));
    std::atomic<int> repaints{0};
    app->repaint.attach([&] { ++repaints; });
    auto probe_and_wait = [&] {
        probe_drive_info(*app, "/probe");
        // Waits until the path leaves the set of running probes, which has to be read under its
        // lock. After 2000 tries it gives up without failing, and the checks that follow decide.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lk(app->drive_info->probing_lock);
                if (!app->drive_info->probing.count("/probe")) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The probe's repaint may follow its bookkeeping by a moment: count
    // once the number stops moving.
    auto settled_repaints = [&] {
        int seen = repaints.load();
        // Two equal readings 30 ms apart count as settled. The loop is bounded, so a number that
        // never stops changing cannot hang the test.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (repaints.load() == seen) break;
            seen = repaints.load();
        }
        return seen;
    };
    probe_and_wait();
    const int first = settled_repaints();
    // The first probe fills an empty cache, so it must repaint at least once. The exact number is
    // left open and serves as the base for the later checks.
    EXPECT_GE(first, 1);
    probe_and_wait();
    // The second probe returns the same label and sizes, so no repaint may be added.
    EXPECT_EQ(settled_repaints(), first);
    // The next probe answers "L1" instead of "L0", a change that must cause exactly one more
    // repaint.
    label = 1;
    probe_and_wait();
    EXPECT_EQ(settled_repaints(), first + 1);
    EXPECT_EQ(cached_drive_info(*app, "/probe")->label, "L1");
    // The counter is declared after the app and is destroyed before it, so the callback that
    // refers to it must be removed first.
    app->repaint.unhook();
}

}  // namespace
}  // namespace varnwick
