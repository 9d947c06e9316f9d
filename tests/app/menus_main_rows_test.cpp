// The rows of the six menus of the bar: which are enabled in the states that
// decide them, what they carry, and the facts taken from the application.
#include "app/menus/main_menus.hpp"
#include "app/menus/menubar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

using C = CommandId;

// The states that decide the rows, as the menus see them.
MenuBarContext local_folder() {
    // The base most other states are built from. Fields not set here keep their defaults, so a
    // change to this function reaches the parent link, file, marks, server, sizes and history
    // states too.
    MenuBarContext c;
    c.real_folder = true;
    c.has_parent = true;
    c.local_or_ultimate_folder = true;
    c.dual = true;
    return c;
}
// The parent link adds nothing to the plain folder: with the cursor on ".." there is neither an
// item under the cursor nor a target, which is what menubar_context reports for row 0 further
// down.
MenuBarContext cursor_on_parent_link() { return local_folder(); }
// An unmarked file under the cursor already counts as a target, so has_targets is set while
// has_selection is not. That difference keeps Copy enabled and "clear selection" greyed.
MenuBarContext file_under_cursor() {
    MenuBarContext c = local_folder();
    c.cursor_on_item = true;
    c.has_targets = true;
    return c;
}
MenuBarContext marked_files() {
    MenuBarContext c = file_under_cursor();
    c.has_selection = true;
    return c;
}
// Built from an empty context, not from local_folder, because a real folder or a parent would
// enable New folder and Go up, which must be greyed here.
MenuBarContext this_pc() {
    MenuBarContext c;
    c.this_pc = true;
    c.dual = true;
    return c;
}
MenuBarContext this_pc_on_a_drive() {
    MenuBarContext c = this_pc();
    c.cursor_on_item = true;
    c.has_targets = true;
    return c;
}
// A share list has a parent but is no real folder, so Explorer stays enabled while creating,
// pasting and finding files are greyed.
MenuBarContext share_list() {
    MenuBarContext c;
    c.smb_share_list = true;
    c.has_parent = true;
    return c;
}
// Keeps the file under the cursor and the real folder, and switches two facts: on_server enables
// Disconnect, and clearing local_or_ultimate_folder greys the blank disk image row.
MenuBarContext ftp_folder() {
    MenuBarContext c = file_under_cursor();
    c.on_server = true;
    c.local_or_ultimate_folder = false;
    return c;
}
// Differs from the FTP folder in is_sftp alone, so the terminal row going from greyed to enabled
// can come from nothing else.
MenuBarContext sftp_folder() {
    MenuBarContext c = ftp_folder();
    c.is_sftp = true;
    return c;
}
MenuBarContext sizes_computed() {
    MenuBarContext c = local_folder();
    c.has_folder_sizes = true;
    return c;
}
// Each change decides a row of its own: a single pane greys the other-pane row, a back history
// enables Back, a second tab enables Close tab, and can_undo enables Undo.
MenuBarContext single_pane_with_history() {
    MenuBarContext c = local_folder();
    c.dual = false;
    c.can_back = true;
    c.tab_count = 2;
    c.can_undo = true;
    return c;
}

// A row that is absent also yields false, which by itself would satisfy the greyed checks. The
// EXPECT_NE reports it, so "greyed" here means present and disabled.
bool enabled(const std::vector<MenuRow>& rows, CommandId id) {
    const MenuRow* row = find_row(rows, id);
    EXPECT_NE(row, nullptr) << command_name(id);
    return row != nullptr && row->enabled;
}

// One state paired with one menu. The lists are partial: a row named in neither is not checked.
// The menu is a plain function pointer, so each builder must keep this exact signature to be
// listed.
struct EnabledCase {
    const char* state;
    MenuBarContext context;
    std::vector<MenuRow> (*menu)(const MenuBarContext&);
    std::vector<CommandId> on;
    std::vector<CommandId> off;
};

TEST(MainMenuRows, EnabledRowsFollowTheState) {
    // A state is repeated when several of its menus are checked, and it is built anew for each
    // case, so no case can alter the context of another.
    const EnabledCase cases[] = {
        {"cursor on ..",
         cursor_on_parent_link(),
         file_menu_rows,
         {C::NewFolder, C::NewFile, C::CreateBlankD64, C::Explorer, C::Properties, C::Quit},
         {C::Open, C::View, C::Edit, C::EditBuiltin, C::Rename, C::MultiRename, C::Copy, C::Move, C::Zip, C::Convert,
          C::Unzip, C::Delete, C::DeletePermanently}},
        {"cursor on ..",
         cursor_on_parent_link(),
         edit_menu_rows,
         {C::Paste, C::SelectAll, C::SelectByMask, C::DeselectByMask, C::InvertSelection, C::FocusSearch, C::FindFiles},
         {C::Undo, C::CopyToClipboard, C::Cut, C::Mark, C::MarkAndDown, C::ClearSelection}},
        {"a file",
         file_under_cursor(),
         file_menu_rows,
         {C::Open, C::View, C::Edit, C::EditBuiltin, C::Rename, C::MultiRename, C::Copy, C::Move, C::Zip, C::Convert,
          C::Unzip, C::Delete, C::DeletePermanently},
         {}},
        {"a file",
         file_under_cursor(),
         edit_menu_rows,
         {C::CopyToClipboard, C::Cut, C::Mark, C::MarkAndDown},
         {C::ClearSelection}},
        {"marks", marked_files(), edit_menu_rows, {C::ClearSelection}, {}},
        {"This PC",
         this_pc(),
         file_menu_rows,
         {C::Quit},
         {C::NewFolder, C::NewFile, C::CreateBlankD64, C::Explorer, C::Properties}},
        {"This PC", this_pc(), edit_menu_rows, {}, {C::Paste}},
        {"This PC",
         this_pc(),
         view_menu_rows,
         {C::Refresh, C::ToggleHidden},
         {C::CalculateFolderSizes, C::CalculateAllFolderSizes, C::CancelFolderSizes}},
        {"This PC, on a drive", this_pc_on_a_drive(), file_menu_rows, {C::Properties}, {C::Explorer}},
        {"share list", share_list(), edit_menu_rows, {}, {C::FindFiles, C::Paste}},
        {"share list", share_list(), file_menu_rows, {C::Explorer}, {C::NewFolder, C::NewFile}},
        {"share list", share_list(), tools_menu_rows, {C::Connect}, {C::FindFiles, C::Terminal, C::Disconnect}},
        {"FTP folder", ftp_folder(), tools_menu_rows, {C::Disconnect, C::FindFiles}, {C::Terminal}},
        {"FTP folder", ftp_folder(), file_menu_rows, {}, {C::CreateBlankD64}},
        {"SFTP folder", sftp_folder(), tools_menu_rows, {C::Terminal, C::Disconnect}, {}},
        {"local folder",
         local_folder(),
         tools_menu_rows,
         {C::Terminal, C::FindDuplicates, C::ToggleQueue, C::OpenSettings},
         {C::Disconnect}},
        {"sizes computed", sizes_computed(), view_menu_rows, {C::CancelFolderSizes, C::CalculateFolderSizes}, {}},
        {"local folder",
         local_folder(),
         go_menu_rows,
         {C::GoUp, C::EditPath, C::OtherPane, C::NewTab, C::AddFavorite},
         {C::Back, C::Forward, C::CloseTab}},
        {"one pane, history",
         single_pane_with_history(),
         go_menu_rows,
         {C::Back, C::CloseTab},
         {C::OtherPane, C::Forward}},
        {"one pane, history", single_pane_with_history(), edit_menu_rows, {C::Undo}, {}},
        {"This PC", this_pc(), go_menu_rows, {}, {C::GoUp}},
    };
    for (const EnabledCase& c : cases) {
        const std::vector<MenuRow> rows = c.menu(c.context);
        for (CommandId id : c.on) EXPECT_TRUE(enabled(rows, id)) << c.state << ": " << command_name(id);
        for (CommandId id : c.off) EXPECT_FALSE(enabled(rows, id)) << c.state << ": " << command_name(id);
    }
}

TEST(MainMenuRows, RowsCarryTheirCommandsAndHints) {
    const MenuBarContext c = file_under_cursor();
    const std::vector<MenuRow> file = file_menu_rows(c);
    // Comparing whole commands covers what they carry too: the archive format here, not just the
    // id by which the row was found.
    EXPECT_EQ(find_row(file, C::Zip)->command, Command::zip(ArchiveFormat::Zip));
    EXPECT_TRUE(find_row(file, C::Delete)->danger);
    EXPECT_TRUE(find_row(file, C::DeletePermanently)->danger);
    EXPECT_FALSE(find_row(file, C::Copy)->danger);
    // This is the hint stored in the row when it was built. What the user sees comes from
    // menu_row_hint, which follows the shortcut table.
    EXPECT_EQ(find_row(file, C::Delete)->hint, "F8 / Del");

    const std::vector<MenuRow> tools = tools_menu_rows(c);
    EXPECT_EQ(find_row(tools, C::UltimateDialog)->command, Command::ultimate_dialog(std::nullopt));

    // The search toggles flip the settings themselves; their hints are fixed.
    const std::vector<MenuRow> edit = edit_menu_rows(c);
    // The toggle is looked up by its label, since its kind is FlipRegex and not Command. The
    // lookup therefore needs the language to be English.
    const MenuRow* regex = find_row(edit, "Regular expressions");
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(regex->kind, MenuRowKind::FlipRegex);
    EXPECT_EQ(regex->hint, "Alt+R");
    EXPECT_EQ(find_row(edit, "Match case")->kind, MenuRowKind::FlipCase);
}

TEST(MainMenuRows, CheckMarksShowTheStateOfViewAndSearch) {
    // Each menu gets one fact that is on and one that is off, so a row that showed its check mark
    // regardless of the state would fail in one of the two.
    MenuBarContext c = local_folder();
    c.dual = true;
    c.show_hidden = false;
    c.regex = true;
    c.case_sensitive = false;
    const std::vector<MenuRow> view = view_menu_rows(c);
    EXPECT_EQ(find_row(view, C::ToggleDual)->icon, IconKind::Check);
    EXPECT_EQ(find_row(view, C::ToggleHidden)->icon, IconKind::None);
    const std::vector<MenuRow> edit = edit_menu_rows(c);
    EXPECT_EQ(find_row(edit, "Regular expressions")->icon, IconKind::Check);
    EXPECT_EQ(find_row(edit, "Match case")->icon, IconKind::None);
}

TEST(MainMenuRows, ToolsMenuOffersTheTerminalThatFitsTheFolder) {
    // The rows are kept in a named vector because find_row returns a pointer into it; that pointer
    // is valid only as long as the vector lives.
    const std::vector<MenuRow> sftp = tools_menu_rows(sftp_folder());
    const MenuRow* ssh = find_row(sftp, C::Terminal);
    EXPECT_EQ(ssh->label, "SSH terminal (ssh)");
    EXPECT_EQ(ssh->icon, IconKind::Terminal);
    const std::vector<MenuRow> ftp = tools_menu_rows(ftp_folder());
    const MenuRow* local = find_row(ftp, C::Terminal);
    EXPECT_EQ(local->label, "Open terminal here");
    EXPECT_FALSE(local->enabled);

    // "Create disk set…" only where the folder belongs to a C64 Ultimate; it
    // needs images to work on.
    EXPECT_EQ(find_row(sftp, C::CreateDiskSet), nullptr);
    // disk_set has three states: unset leaves the row out (checked above on the SFTP folder), an
    // empty list shows it greyed, and a list with images enables it and travels in its command.
    MenuBarContext ultimate = ftp_folder();
    ultimate.disk_set = std::vector<Location>{};
    // The vector here is a temporary that lives to the end of the full expression, long enough to
    // read one field. The case below uses its row twice and so keeps the vector.
    EXPECT_FALSE(find_row(tools_menu_rows(ultimate), C::CreateDiskSet)->enabled);
    ultimate.disk_set = std::vector<Location>{"ftp://u64/a.d64", "ftp://u64/b.d64"};
    const std::vector<MenuRow> with_images = tools_menu_rows(ultimate);
    const MenuRow* set = find_row(with_images, C::CreateDiskSet);
    EXPECT_TRUE(set->enabled);
    EXPECT_EQ(set->command, Command::create_disk_set(*ultimate.disk_set));
}

TEST(MainMenuRows, RussianLabels) {
    // Labels are translated when the rows are built, so the language must be set before the call.
    // It is shared by the process and is put back at the end, because other tests here look rows
    // up by English text.
    set_language(Language::Russian);
    const std::vector<MenuRow> file = file_menu_rows(file_under_cursor());
    EXPECT_EQ(find_row(file, C::Delete)->label, "Удалить в корзину");
    EXPECT_EQ(find_row(file, C::Explorer)->label, "Открыть в файловом менеджере");
    // The bar's menus run File, Edit, View, Go, Tools, Help, so index 4 is Tools. The title is
    // stored untranslated and passes through tr() where it is shown.
    EXPECT_EQ(tr(main_menus()[4].title), "Сервис");
    set_language(Language::English);
}

// The facts as the application gives them, in a real folder and tab.
TEST(MenuBarContextOf, FactsOfTheActiveTab) {
    test::SmallTree dir;
    auto app = test::make_test_app(dir.path);
    Panel& tab = active_tab_mut(*app);
    set_cursor(tab, 0);  // ".."
    // The context is a snapshot: it does not follow the tab, so it is taken again after every
    // change to the cursor, the marks or the location.
    MenuBarContext c = menubar_context(*app);
    EXPECT_FALSE(c.cursor_on_item);
    EXPECT_FALSE(c.has_targets);
    EXPECT_TRUE(c.real_folder);
    EXPECT_TRUE(c.has_parent);
    EXPECT_TRUE(c.local_or_ultimate_folder);
    EXPECT_FALSE(c.on_server);

    set_cursor(tab, 2);  // a.txt after ".." and "sub"
    // Marking the row is what turns on has_selection; moving the cursor there would give just the
    // item and the target.
    panel_toggle_selection(tab, 2);
    c = menubar_context(*app);
    EXPECT_TRUE(c.cursor_on_item);
    EXPECT_TRUE(c.has_targets);
    EXPECT_TRUE(c.has_selection);

    // The expected facts per location. There is no column for real_folder, because it must hold
    // exactly when the place is neither This PC nor a share list.
    struct Where {
        Location location;
        bool this_pc, share_list, on_server, sftp;
    } places[] = {
        {"", true, false, false, false},
        {"\\\\nas", false, true, false, false},
        {"sftp://bob@host/home", false, false, true, true},
        {"ftp://anonymous@host/pub", false, false, true, false},
        {"mtp://Phone/DCIM", false, false, false, false},
        {"d64+ftp://u@host/games/a.d64", false, false, true, false},
    };
    for (const Where& w : places) {
        // Only the location field is assigned and nothing is opened, so these facts must come from
        // the text of the location. An empty one is This PC, a bare \\nas is a share list, and a
        // disk image reached over FTP still counts as on a server.
        tab.location = w.location;
        c = menubar_context(*app);
        EXPECT_EQ(c.this_pc, w.this_pc) << w.location;
        EXPECT_EQ(c.smb_share_list, w.share_list) << w.location;
        EXPECT_EQ(c.real_folder, !w.this_pc && !w.share_list) << w.location;
        EXPECT_EQ(c.on_server, w.on_server) << w.location;
        EXPECT_EQ(c.is_sftp, w.sftp) << w.location;
    }
}

}  // namespace
}  // namespace varnwick
