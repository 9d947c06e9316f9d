// The rows of the menus a pane opens (a row's file menu, the background, the
// column header) and of the tab, drive, favourite and found-item menus.
#include "app/menus/pane_menus.hpp"
#include "app/menus/popup_menus.hpp"
#include "app/menus/submenus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/language.hpp"

namespace varnwick {
namespace {

using C = CommandId;

// Reduces a menu to its ids in order, so one comparison catches a missing, extra, repeated or
// misplaced row. Labels and carried values are checked separately.
std::vector<CommandId> ids(const std::vector<ContextMenuItem>& items) {
    std::vector<CommandId> out;
    for (const auto& i : items) out.push_back(i.command.id());
    return out;
}

// Returns the first match as a pointer into the caller's vector, or null. The checks below
// dereference it at once, so a missing row ends the test program instead of failing one check.
const ContextMenuItem* item_of(const std::vector<ContextMenuItem>& items, CommandId id) {
    for (const auto& i : items)
        if (i.command.id() == id) return &i;
    return nullptr;
}

// The path is built before the name is moved away; in the other order it would be read from a
// moved-from string. "notes.txt" gives "/data/notes.txt".
FileMenuFacts file_named(std::string name) {
    FileMenuFacts f;
    f.os_name = "/data/" + name;
    f.name = std::move(name);
    return f;
}
FileMenuFacts folder_named(std::string name) {
    FileMenuFacts f = file_named(std::move(name));
    f.folder = true;
    return f;
}
// The parent link is a folder too, yet its menu must not gain the folder size row that other
// folders get, so both flags are set to test that the parent flag wins.
FileMenuFacts parent_link() {
    FileMenuFacts f = folder_named("..");
    f.parent = true;
    return f;
}

// The twenty rows every file menu starts from, in order.
const std::vector<CommandId> kBase = {C::Open,
                                      C::View,
                                      C::Edit,
                                      C::EditBuiltin,
                                      C::Rename,
                                      C::MultiRename,
                                      C::CopyToClipboard,
                                      C::Cut,
                                      C::Paste,
                                      C::Copy,
                                      C::Move,
                                      C::Zip,
                                      C::Convert,
                                      C::AddFavorite,
                                      C::Delete,
                                      C::DeletePermanently,
                                      C::NewFolder,
                                      C::NewFile,
                                      C::Mark,
                                      C::SelectAll};

// Takes the list by value, so kBase itself is never changed. The position counts from 0 in the
// list as passed: with(kBase, 2, Checksum) puts the checksum between View and Edit.
std::vector<CommandId> with(std::vector<CommandId> v, std::size_t at, CommandId id) {
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), id);
    return v;
}
// Inserts behind the first occurrence of the anchor and returns at once. Without the anchor the
// list comes back unchanged.
std::vector<CommandId> after(std::vector<CommandId> v, CommandId anchor, CommandId id) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == anchor) return with(std::move(v), i + 1, id);
    return v;
}
std::vector<CommandId> plus(std::vector<CommandId> v, std::initializer_list<CommandId> tail) {
    v.insert(v.end(), tail);
    return v;
}

TEST(FileContextMenu, InsertionRules) {
    FileMenuFacts plain = file_named("notes.txt");
    FileMenuFacts zip_upper = file_named("PHOTOS.ZIP");
    FileMenuFacts seven = file_named("backup.7z");
    FileMenuFacts dot_zip = file_named(".zip");  // no stem: not a ZIP by its extension
    FileMenuFacts dot_7z = file_named(".7z");    // the system library takes the bare ending
    FileMenuFacts d64 = file_named("game.d64");
    FileMenuFacts zip_folder = folder_named("old.zip");
    // An entry that cannot be marked loses the checksum row: the expected list is built on kBase
    // and not on file_base.
    FileMenuFacts locked = file_named("drive");
    locked.selectable = false;
    // A server folder and the inside of an archive keep "New" and Properties but lose the
    // desktop's own menu, so their lists below are written out instead of using local().
    FileMenuFacts on_server = plain;
    on_server.server_url = true;
    FileMenuFacts in_archive = plain;
    in_archive.inside_archive = true;
    // While sizes are being computed, the cancel row appears directly after the row that computes
    // all sizes. It is absent otherwise, not greyed.
    FileMenuFacts sizing = folder_named("src");
    sizing.sizes_running = true;
    // Nothing can be created among the drives, so this list has no "New" submenu, though New
    // folder and New file from the base rows remain.
    FileMenuFacts drive = folder_named("/");
    drive.this_pc = true;
    // A share gets a short menu of its own instead of the base rows: Open, the favourite row and
    // Properties. The parent link in a share list loses Properties as well.
    FileMenuFacts share = folder_named("photos");
    share.share_list = true;
    FileMenuFacts share_parent = parent_link();
    share_parent.share_list = true;

    // Every local file menu: "New" after "New file", then the three rows at the end.
    const auto local = [](std::vector<CommandId> v) {
        // With a plain file this gives 20 base rows, the checksum, "New" and three closing rows,
        // 25 in all.
        return plus(after(std::move(v), C::NewFile, C::WindowsNewMenu),
                    {C::CalculateAllFolderSizes, C::WindowsMenu, C::Properties});
    };
    // Files gain the checksum at index 2, which shifts the later rows by one. That is why Extract
    // is inserted at 10 in this list: it lands between Paste at 9 and Copy, which moves to 11.
    // Folders get their size row at index 1 of kBase instead.
    const auto file_base = with(kBase, 2, C::Checksum);
    struct Case {
        const char* what;
        FileMenuFacts facts;
        std::vector<CommandId> expected;
    } cases[] = {
        {"plain file", plain, local(file_base)},
        {"ZIP in capitals", zip_upper, local(with(file_base, 10, C::Unzip))},
        {"7z", seven, local(with(file_base, 10, C::Unzip))},
        {"the name .zip", dot_zip, local(file_base)},
        {"the name .7z", dot_7z, local(with(file_base, 10, C::Unzip))},
        {"disk image", d64, local(file_base)},
        {"folder named .zip", zip_folder, local(with(kBase, 1, C::CalculateFolderSizes))},
        {"file that cannot be marked", locked, local(kBase)},
        {"parent link", parent_link(), local(kBase)},
        {"sizes running", sizing,
         plus(after(with(kBase, 1, C::CalculateFolderSizes), C::NewFile, C::WindowsNewMenu),
              {C::CalculateAllFolderSizes, C::CancelFolderSizes, C::WindowsMenu, C::Properties})},
        {"server folder", on_server,
         plus(after(file_base, C::NewFile, C::WindowsNewMenu), {C::CalculateAllFolderSizes, C::Properties})},
        {"inside an archive", in_archive,
         plus(after(file_base, C::NewFile, C::WindowsNewMenu), {C::CalculateAllFolderSizes, C::Properties})},
        {"a drive of This PC", drive,
         plus(with(kBase, 1, C::CalculateFolderSizes), {C::CalculateAllFolderSizes, C::WindowsMenu, C::Properties})},
        {"a share", share, {C::Open, C::AddFavorite, C::Properties}},
        {"share list's parent link", share_parent, {C::Open, C::AddFavorite}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(file_context_menu_items(c.facts)), c.expected) << c.what;
}

TEST(FileContextMenu, RowsCarryTheEntryAndTheirTexts) {
    const auto file = file_context_menu_items(file_named("a.zip"));
    // The command carries the full path from os_name, not the shown name.
    EXPECT_EQ(item_of(file, C::Checksum)->command, Command::with_path(C::Checksum, "/data/a.zip"));
    EXPECT_EQ(item_of(file, C::Zip)->command, Command::zip(ArchiveFormat::Zip));
    // The label holds the text and the hint in one string, split by a tab; for a submenu the part
    // after the tab is an arrow instead of a key.
    EXPECT_EQ(item_of(file, C::Unzip)->label, "Extract…\tAlt+F6");
    EXPECT_EQ(item_of(file, C::WindowsNewMenu)->label, "New\t›");
    // A named folder is added itself; anything else adds the folder shown.
    EXPECT_EQ(item_of(file, C::AddFavorite)->label, "Add this folder to favorites…\tCtrl+D");
    EXPECT_EQ(item_of(file_context_menu_items(folder_named("src")), C::AddFavorite)->label,
              "Add to favorites…\tCtrl+D");
    // The parent link is a folder by its flag, but it names no folder of its own, so it gets the
    // same text as a file.
    EXPECT_EQ(item_of(file_context_menu_items(parent_link()), C::AddFavorite)->label,
              "Add this folder to favorites…\tCtrl+D");
    // Only the part before the tab is translated. The language is restored afterwards because the
    // other tests compare English labels.
    set_language(Language::Russian);
    EXPECT_EQ(item_of(file_context_menu_items(file_named("a.zip")), C::Delete)->label, "Удалить в корзину\tDel");
    set_language(Language::English);
}

// A missing row is reported on its own, so an EXPECT_FALSE on the result cannot pass just because
// the row is not there.
bool row_enabled(const std::vector<MenuRow>& rows, CommandId id) {
    const MenuRow* row = find_row(rows, id);
    EXPECT_NE(row, nullptr) << command_name(id);
    return row != nullptr && row->enabled;
}

TEST(BackgroundMenu, RowsFollowTheFolder) {
    // Facts left at their defaults describe a local folder with nothing marked, no sizes running
    // and hidden files not shown.
    BackgroundMenuFacts local;
    const auto local_rows = pane_background_rows(local);
    for (CommandId id : {C::NewFolder, C::NewFile, C::WindowsNewMenu, C::Paste, C::CalculateAllFolderSizes,
                         C::SelectAll, C::FindFiles, C::Refresh, C::ToggleHidden, C::AddFolderToFavorites, C::Explorer,
                         C::EditPath, C::FolderWindowsMenu, C::FolderProperties})
        EXPECT_TRUE(row_enabled(local_rows, id)) << command_name(id);
    // Two ways of being unavailable are kept apart: cancelling sizes and clearing the selection
    // stay visible but greyed, while Connect and Terminal are left out altogether.
    EXPECT_FALSE(row_enabled(local_rows, C::CancelFolderSizes));
    EXPECT_FALSE(row_enabled(local_rows, C::ClearSelection));
    EXPECT_EQ(find_row(local_rows, C::Connect), nullptr);
    EXPECT_EQ(find_row(local_rows, C::Terminal), nullptr);
    EXPECT_EQ(find_row(local_rows, C::ToggleHidden)->label, "Show hidden");

    // This PC keeps the same rows and greys them, unlike the file menu of a drive, which drops its
    // "New" submenu.
    BackgroundMenuFacts pc;
    pc.this_pc = true;
    const auto pc_rows = pane_background_rows(pc);
    for (CommandId id : {C::NewFolder, C::NewFile, C::WindowsNewMenu, C::Paste, C::CalculateAllFolderSizes,
                         C::FolderWindowsMenu, C::FolderProperties, C::Explorer})
        EXPECT_FALSE(row_enabled(pc_rows, id)) << command_name(id);

    // Connect belongs to the share list alone among these states, and Explorer stays enabled there
    // although finding and creating are greyed.
    BackgroundMenuFacts share;
    share.share_list = true;
    const auto share_rows = pane_background_rows(share);
    EXPECT_TRUE(row_enabled(share_rows, C::Connect));
    EXPECT_FALSE(row_enabled(share_rows, C::FindFiles));
    EXPECT_FALSE(row_enabled(share_rows, C::NewFolder));
    EXPECT_TRUE(row_enabled(share_rows, C::Explorer));

    // These four facts decide different rows, so one context can check them together.
    BackgroundMenuFacts busy;
    busy.sizes_running = true;
    busy.has_selection = true;
    busy.shows_hidden = true;
    busy.sftp = true;
    const auto busy_rows = pane_background_rows(busy);
    EXPECT_TRUE(row_enabled(busy_rows, C::CancelFolderSizes));
    EXPECT_TRUE(row_enabled(busy_rows, C::ClearSelection));
    EXPECT_TRUE(row_enabled(busy_rows, C::Terminal));
    // The label names what a click will do, so it reads "Don’t show" while hidden files are shown.
    // The apostrophe is the typographic one, and a plain one would not match.
    EXPECT_EQ(find_row(busy_rows, C::ToggleHidden)->label, "Don’t show hidden");
}

TEST(ColumnHeaderMenu, DefaultWidthsAreComparedExactly) {
    // Works on a copy, which is reset before the NaN case so that NaN is the sole difference
    // there. NaN equals nothing, itself included, so such a width must count as changed.
    std::array<float, 7> widths = default_column_widths;
    EXPECT_TRUE(column_widths_are_default(widths));
    widths[3] += 0.5f;
    EXPECT_FALSE(column_widths_are_default(widths));
    widths = default_column_widths;
    widths[6] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(column_widths_are_default(widths));
}

// Separators appear as "---" and take up an index, so the positions in this list are the same as
// in the rows.
std::vector<std::string> labels(const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const MenuRow& r : rows) out.push_back(r.kind == MenuRowKind::Separator ? "---" : r.label);
    return out;
}

TEST(TabMenu, RowsFollowTheSideAndTheServer) {
    using V = std::vector<std::string>;
    // The first argument is the side the tab is on, 0 for left, so the menu offers the opposite
    // pane. The last is the number of tabs, which decides whether Close tab is enabled.
    EXPECT_EQ(labels(tab_menu_rows(0, "/home/bob", 1)), (V{"Open in right pane", "Duplicate tab", "---", "Close tab"}));
    EXPECT_EQ(labels(tab_menu_rows(1, "ftp://bob@files.example/pub", 3)),
              (V{"Open in left pane", "Duplicate tab", "---", "Disconnect from files.example", "---", "Close tab"}));
    EXPECT_EQ(labels(tab_menu_rows(0, "sftp://bob@host/home", 2))[3], "Disconnect from host");
    // A phone is named without "from", while servers show the host with the user and path cut off.
    // A disk image on a server names that server's host.
    EXPECT_EQ(labels(tab_menu_rows(0, "mtp://Pixel 7/DCIM", 2))[3], "Disconnect Pixel 7");
    EXPECT_EQ(labels(tab_menu_rows(0, "d64+ftp://bob@u64/games/a.d64", 2))[3], "Disconnect from u64");

    const auto rows = tab_menu_rows(1, "ftp://bob@files.example/pub", 1);
    // The command carries the side the tab comes from, here 1, and not the side it will open in.
    EXPECT_EQ(rows[0].command, Command::open_in_other_pane(1, "ftp://bob@files.example/pub"));
    EXPECT_EQ(rows[3].command, Command::with_path(C::DisconnectServer, "ftp://bob@files.example/pub"));
    EXPECT_TRUE(rows[3].danger);
    EXPECT_FALSE(rows.back().enabled) << "a single tab cannot be closed";
    EXPECT_TRUE(tab_menu_rows(1, "/", 2).back().enabled);
}

TEST(DriveMenu, EjectOnlyWhereTheDriveCanBeEjected) {
    using V = std::vector<std::string>;
    // With the eject flag off the row is left out, not greyed, and the rows after it move up by
    // one. Eject therefore has index 4 only in the first list.
    EXPECT_EQ(labels(drive_menu_rows("/media/usb", true)),
              (V{"Open", "Open in new tab", "Add to favorites…", "---", "Eject", "Open with…", "Properties"}));
    EXPECT_EQ(labels(drive_menu_rows("/", false)),
              (V{"Open", "Open in new tab", "Add to favorites…", "---", "Open with…", "Properties"}));
    const auto rows = drive_menu_rows("/media/usb", true);
    EXPECT_EQ(rows[0].kind, MenuRowKind::Choice);
    EXPECT_EQ(rows[0].command, Command::with_path(C::Navigate, "/media/usb"));
    EXPECT_EQ(rows[4].command, Command::with_path(C::Eject, "/media/usb"));
}

TEST(FavoriteMenu, MovesAndTheDesktopRows) {
    Place home{"Home", "/home/bob", {}, {}, 0};
    // The arguments are the position of the place and the number of favourites. Position 0 cannot
    // move up, position 2 of 3 cannot move down, and a lone favourite can do neither.
    auto rows = favorite_menu_rows(home, 0, 3);
    EXPECT_FALSE(find_row(rows, "Move up")->enabled);
    EXPECT_TRUE(find_row(rows, "Move down")->enabled);
    EXPECT_TRUE(find_row(rows, "Remove from favorites")->danger);
    EXPECT_EQ(find_row(rows, C::PlaceProperties)->command, Command::with_path(C::PlaceProperties, "/home/bob"));
    rows = favorite_menu_rows(home, 2, 3);
    EXPECT_TRUE(find_row(rows, "Move up")->enabled);
    EXPECT_FALSE(find_row(rows, "Move down")->enabled);
    rows = favorite_menu_rows(home, 0, 1);
    EXPECT_FALSE(find_row(rows, "Move up")->enabled);
    EXPECT_FALSE(find_row(rows, "Move down")->enabled);

    // An empty path and FTP, FTPS and SFTP places have no desktop rows at all, whereas a phone, a
    // network share and a local path have both.
    struct Case {
        Location path;
        bool desktop_rows;
    } cases[] = {{"", false},
                 {"ftp://h/pub", false},
                 {"ftps://h/pub", false},
                 {"sftp://b@h/", false},
                 {"mtp://Phone/", true},
                 {"\\\\nas\\photos", true},
                 {"/srv", true}};
    for (const Case& c : cases) {
        const auto r = favorite_menu_rows(Place{"x", c.path, {}, {}, 0}, 0, 1);
        EXPECT_EQ(find_row(r, C::PlaceWindowsMenu) != nullptr, c.desktop_rows) << c.path;
        EXPECT_EQ(find_row(r, C::PlaceProperties) != nullptr, c.desktop_rows) << c.path;
    }
}

TEST(FindResultMenu, ViewAndEditOnlyForPlainFiles) {
    // The four cases are all the combinations of the two flags. View and Edit are enabled in just
    // one of them: neither a folder nor inside an archive.
    struct Case {
        bool folder, in_archive, content;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const Case& c : cases) {
        const auto rows = find_result_menu_rows(c.folder, c.in_archive);
        // This has to be an ASSERT: the checks after it index up to row 4, which would be out of
        // range in a shorter list.
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[1].enabled, c.content);
        EXPECT_EQ(rows[2].enabled, c.content);
        for (std::size_t i : {0u, 3u, 4u}) EXPECT_TRUE(rows[i].enabled);
        EXPECT_EQ(rows[0].answer, find_row_action::go_to);
        EXPECT_EQ(rows[4].answer, find_row_action::copy_path);
    }
}

TEST(SortRows, CurrentKeyShowsItsDirection) {
    // The arguments are the key of the row, the current key and the direction. The arrow is added,
    // after two spaces, only if the two keys are equal; the direction is ignored for other rows.
    EXPECT_EQ(sort_row_label(SortKey::Size, SortKey::Size, true), "By size  ↑");
    EXPECT_EQ(sort_row_label(SortKey::Size, SortKey::Size, false), "By size  ↓");
    EXPECT_EQ(sort_row_label(SortKey::Name, SortKey::Size, false), "By name");

    SortKey key = SortKey::Size;
    bool ascending = true;
    // Choosing the current key again flips the direction, so Size goes from ascending to
    // descending. Both values are passed by reference and updated in place, and the next call
    // starts from that result.
    sort_key_choose(SortKey::Size, key, ascending);
    EXPECT_EQ(key, SortKey::Size);
    EXPECT_FALSE(ascending);
    sort_key_choose(SortKey::Modified, key, ascending);
    EXPECT_EQ(key, SortKey::Modified);
    EXPECT_TRUE(ascending) << "another key always starts ascending";
}

TEST(UltimateDevices, LabelNamesTheDeviceOnce) {
    // The name is followed by address and port in brackets. If the name is empty or merely repeats
    // the address, address and port stand alone, without brackets.
    EXPECT_EQ(ultimate_device_label({{}, "Lab U64", "192.168.1.64", 80, {}}), "Lab U64 (192.168.1.64:80)");
    EXPECT_EQ(ultimate_device_label({{}, "192.168.1.64", "192.168.1.64", 8080, {}}), "192.168.1.64:8080");
    EXPECT_EQ(ultimate_device_label({{}, "", "u64.local", 80, {}}), "u64.local:80");
}

}  // namespace
}  // namespace varnwick
