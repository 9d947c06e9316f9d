// The desktop menu, the "New" menu and the properties view, driven through
// the frame as a user does: a private XDG world with applications of our own
// (stand-in programs that record how they were started) and templates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app/settings/settings_pages.hpp"
#include "app/shell/properties_view.hpp"
#include "app/shell/shell_menu.hpp"
#include "app/shell/shell_new_menu.hpp"
#include "core/panel.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

// A file that can't be opened gives an empty string instead of an error, so a missing record shows
// up as a failed comparison in the caller. Binary mode keeps the bytes as they are on disk.
std::string shell_slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a record that a started program writes (it moves it into place
// whole).
std::string shell_wait_record(const std::string& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return shell_slurp(path);
}

// Asks the system's own stat tool, so the expected owner, group and mode don't come from the code
// under test. Both arguments are put between single quotes for the shell: spaces are fine, but
// neither may contain a single quote. If the command fails, the result is empty.
std::string shell_stat_text(const std::string& format, const std::string& path) {
    std::string out;
    const std::string cmd = "stat -c '" + format + "' '" + path + "'";
    FILE* f = popen(cmd.c_str(), "r");
    char buf[256];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    // stat ends its line with a newline; exactly one is removed so the text can be compared with a
    // row's value.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Gives each test its own folder tree and points the XDG variables into it, so the applications,
// default associations and templates are the ones written here. Order matters in both directions:
// the environment and files are ready before the driver builds the app, and the app is gone before
// the environment is put back.
class ShellViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        test::private_home();
        root = scratch_.path();
        // The space in the folder name is deliberate test data: a path split at blanks on its way
        // to a started program would show in the record.
        work = root + "/work folder";
        for (const std::string d : {"/config", "/data/applications", "/data/mime", "/sys", "/sysconfig", "/bin",
                                    "/out", "/tpl", "/work folder"})
            fs::create_directories(root + d);
        // Remembers the values before any of them is changed. PATH is in the list although SetUp
        // leaves it alone, because a test below replaces it. An unset variable is kept as nullopt,
        // which is different from one set to an empty string.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "PATH"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        // This folder and the one for XDG_CONFIG_DIRS are created empty, so applications installed
        // on the machine can't add rows to the menus.
        setenv("XDG_DATA_DIRS", (root + "/sys").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/sysconfig").c_str(), 1);
        // A shared MIME database line has the form weight:type:pattern. This one maps *.txt to
        // text/plain, the type that both desktop entries declare and that the properties view is
        // expected to show.
        std::ofstream(root + "/data/mime/globs2") << "50:text/plain:*.txt\n";
        // The stand-in: the first argument names its record, the rest and its
        // folder go into it, one per line.
        std::ofstream(root + "/bin/record") << "#!/bin/sh\nout=\"$1\"; shift\n{ pwd; for a in \"$@\"; do printf "
                                               "'[%s]\\n' \"$a\"; done; } > \"$out.part\"; mv \"$out.part\" \"$out\"\n";
        // A stream creates the script without execute permission, so it has to be added before the
        // script can be started.
        chmod((root + "/bin/record").c_str(), 0755);
        // The two entries differ in their field code: %f stands for a single file, %F for a list
        // of files. Both are given one file in these tests.
        desktop("alpha", "Alpha", "%f");
        desktop("beta", "Beta", "%F");
        // Beta is made the default although Alpha comes first by name and was written first, so
        // finding Beta at the top of the menu proves that the default decides the order.
        std::ofstream(root + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=beta.desktop;\n";
        std::ofstream(work + "/Заметка 1.txt") << "note";
        driver = std::make_unique<AppDriver>(test::make_test_app(work));
        driver->frames(2);
    }
    void TearDown() override {
        // The app goes first, so whatever it does while closing still sees the private folders.
        driver.reset();
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Writes an entry whose program is the recording script. For the id "alpha" and the code "%f"
    // the command is "<root>/bin/record" "<root>/out/alpha" %f, so the record lands in out/alpha
    // and holds the working folder followed by the file arguments. The quotes keep each path one
    // argument.
    void desktop(const std::string& id, const std::string& name, const std::string& code) {
        std::ofstream(root + "/data/applications/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=\"" << root << "/bin/record\" \""
            << root << "/out/" << id << "\" " << code << "\nMimeType=text/plain;\n";
    }
    App& app() { return driver->app(); }
    // Refreshes and waits for the listing first, since tests create files after the app has been
    // built. If the name isn't listed, the test is marked as failed but goes on with the cursor
    // where it was.
    void cursor_on(const std::string& name) {
        refresh_all_tabs(app());
        test::settle_listings(app());
        driver->frames(1);
        Panel& tab = active_tab_mut(app());
        // The cursor counts visible rows, not entries: visible[row] gives the index into entries,
        // and it is row that must be passed on.
        for (std::size_t row = 0; row < tab.visible.size(); ++row)
            if (tab.entries[tab.visible[row]].name == name) return set_cursor(tab, row);
        ADD_FAILURE() << "no row " << name;
    }
    // The command is only queued here; the frames that follow carry it out, so its effect can be
    // checked as soon as this returns.
    void command(Command c) {
        app().pending_commands.push_back(std::move(c));
        driver->frames(2);
    }
    // A label without a drawn row is reported as a negative x. The assertion then leaves only this
    // helper, so the calling test continues without a click.
    void click_menu_row(const std::vector<MenuRow>& rows, std::string_view label) {
        const ImVec2 p = AppDriver::row_point(rows, label);
        ASSERT_GE(p.x, 0) << label;
        driver->click(p);
    }

    test::TempFolder scratch_{"shell-views"};
    std::string root, work;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<AppDriver> driver;
};

TEST_F(ShellViewsTest, OpenWithListsTheApplicationsAndRunsTheChosenOne) {
    cursor_on("Заметка 1.txt");
    command(CommandId::WindowsMenu);
    ASSERT_TRUE(app().shell_views.menu);
    // Taken as a copy of the rows, because the click below ends the menu and its state while the
    // labels are still needed to find the point.
    const auto rows = shell_menu_rows(*app().shell_views.menu);
    ASSERT_NE(find_row(rows, "Open with Beta"), nullptr);  // the default comes first
    EXPECT_EQ(rows.front().label, "Open with Beta");
    ASSERT_NE(find_row(rows, "Open with Alpha"), nullptr);
    EXPECT_EQ(AppDriver::popups(), 1);

    click_menu_row(rows, "Open with Alpha");
    // The first line is the working folder, then comes one bracketed line per argument. A single
    // bracketed line with the space inside it shows that the name arrived whole.
    EXPECT_EQ(shell_wait_record(root + "/out/alpha"), work + "\n[" + work + "/Заметка 1.txt]\n");
    EXPECT_FALSE(app().shell_views.menu);
    EXPECT_EQ(AppDriver::popups(), 0);
    EXPECT_FALSE(fs::exists(root + "/out/beta"));
}

TEST_F(ShellViewsTest, RenameInTheMenuOpensTheProgramsOwnDialog) {
    cursor_on("Заметка 1.txt");
    command(CommandId::WindowsMenu);
    ASSERT_TRUE(app().shell_views.menu);
    click_menu_row(shell_menu_rows(*app().shell_views.menu), "Rename");
    const auto* dialog = std::get_if<InputDialog>(&app().dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Rename");
    EXPECT_EQ(dialog->text, "Заметка 1.txt");
}

TEST_F(ShellViewsTest, MenuOfItemsOfSeveralFoldersKeepsTheFirstFolders) {
    // The first item decides the folder: /a/x gives /a, so /b/y is dropped and /a/z stays. The
    // folder passed as the second argument has no effect when there are items.
    const ShellMenuState s = shell_menu_state({"/a/x", "/b/y", "/a/z"}, "/ignored", false);
    EXPECT_EQ(s.items, (std::vector<std::string>{"/a/x", "/a/z"}));
    EXPECT_EQ(s.folder, "/a");
    // The root counts as its own folder. It is kept alone, although /a lies directly in it.
    const ShellMenuState root_item = shell_menu_state({"/", "/a"}, "/x", false);
    EXPECT_EQ(root_item.items, std::vector<std::string>{"/"});
    EXPECT_EQ(root_item.folder, "/");
    // Without items the menu is for the folder itself, and here the second argument is used. Such
    // a menu offers a terminal but no Rename, as there is nothing to rename.
    const ShellMenuState background = shell_menu_state({}, "/x", false);
    EXPECT_TRUE(background.items.empty());
    EXPECT_EQ(background.folder, "/x");
    ASSERT_NE(find_row(shell_menu_rows(background), "Open terminal here"), nullptr);
    EXPECT_EQ(find_row(shell_menu_rows(background), "Rename"), nullptr);
}

TEST_F(ShellViewsTest, MenuOfAVanishedItemIsAnErrorNotification) {
    // The path travels with the command, so no cursor has to stand on the missing item. The
    // failure must leave no menu state behind, only the notification.
    app().pending_commands.push_back(Command::with_path(CommandId::PlaceWindowsMenu, work + "/gone"));
    driver->frames(2);
    EXPECT_FALSE(app().shell_views.menu);
    EXPECT_EQ(app().toast.message, "Could not show the desktop menu: " + work + "/gone: No such file or folder");
}

TEST_F(ShellViewsTest, NewMenuMakesATemplateCopyBesideTheOthersAndAsksForItsName) {
    // Written after the app was built, so the templates folder has to be looked up when the menu
    // is opened.
    std::ofstream(root + "/config/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"" << root << "/tpl\"\n";
    std::ofstream(root + "/tpl/Letter.txt") << "Dear …\n";
    // Takes the template's name in advance. The copy must get a free name, with the number before
    // the extension, and this file must keep its content.
    std::ofstream(work + "/Letter.txt") << "mine";
    command(CommandId::WindowsNewMenu);
    ASSERT_TRUE(app().shell_views.new_menu);
    const auto rows = shell_new_menu_rows(*app().shell_views.new_menu);
    click_menu_row(rows, "Letter");
    EXPECT_EQ(shell_slurp(work + "/Letter.txt"), "mine");
    EXPECT_EQ(shell_slurp(work + "/Letter (2).txt"), "Dear …\n");
    const auto* dialog = std::get_if<InputDialog>(&app().dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "New file name");
    EXPECT_EQ(dialog->subtitle, "Create in " + work);
    EXPECT_EQ(dialog->text, "Letter (2).txt");
    // The copy already exists when the name is asked for, so the dialog is a rename of that path
    // rather than a request to create something.
    const auto* purpose = std::get_if<RenamePurpose>(&dialog->purpose);
    ASSERT_NE(purpose, nullptr);
    EXPECT_EQ(purpose->path, work + "/Letter (2).txt");
    // The folder's tab shows the new file.
    test::settle_listings(app());
    driver->frames(1);
    bool listed = false;
    for (const auto& e : active_tab(app()).entries) listed = listed || e.name == "Letter (2).txt";
    EXPECT_TRUE(listed);
}

TEST_F(ShellViewsTest, NewMenuFolderTwiceNumbersTheSecond) {
    for (int i = 0; i < 2; ++i) {
        // Clears the naming dialog that the first round leaves open; in the first round there is
        // nothing to clear.
        app().dialog = std::monostate{};
        command(CommandId::WindowsNewMenu);
        ASSERT_TRUE(app().shell_views.new_menu);
        click_menu_row(shell_new_menu_rows(*app().shell_views.new_menu), "Folder");
    }
    EXPECT_TRUE(fs::is_directory(work + "/New folder"));
    EXPECT_TRUE(fs::is_directory(work + "/New folder (2)"));
    const auto* dialog = std::get_if<InputDialog>(&app().dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text, "New folder (2)");
}

TEST_F(ShellViewsTest, PropertiesShowWhatStatShows) {
    const std::string file = work + "/Заметка 1.txt";
    fs::create_directories(work + "/box/inner");
    std::ofstream(work + "/box/a.bin") << std::string(1000, 'a');
    std::ofstream(work + "/box/inner/b.bin") << std::string(234, 'b');
    // The target is stored as the text given here, relative to the link's folder, and the view is
    // expected to show it unchanged.
    fs::create_symlink("Заметка 1.txt", work + "/link");
    const auto value = [](const PropertiesView& v, std::string_view label) {
        for (const auto& r : properties_rows(v))
            if (r.label == label) return r.value;
        return std::string("<none>");
    };

    cursor_on("Заметка 1.txt");
    command(CommandId::Properties);
    auto view = app().shell_views.properties;
    ASSERT_TRUE(view);
    EXPECT_EQ(value(*view, "Name"), "Заметка 1.txt");
    EXPECT_EQ(value(*view, "Type"), "text/plain");
    EXPECT_EQ(value(*view, "Location"), work);
    EXPECT_EQ(value(*view, "Size"), "4 B (4 bytes)");
    EXPECT_EQ(value(*view, "Owner"), shell_stat_text("%U", file));
    EXPECT_EQ(value(*view, "Group"), shell_stat_text("%G", file));
    // stat's %A starts with a file type character, which the view leaves out, and %a has no
    // leading zero. For a 0644 file, "-rw-r--r--" and "644" become "rw-r--r-- (0644)".
    EXPECT_EQ(value(*view, "Permissions"), shell_stat_text("%A", file).substr(1) + " (0" + shell_stat_text("%a", file) + ")");

    // Changing the mode changes it on disk.
    ASSERT_TRUE(properties_set_mode(*view, 0751));
    // The mode is checked twice: on disk through stat, then in the rows of the same view, which
    // must not keep the old value. In 0751, 7 is rwx, 5 is r-x and 1 is --x.
    EXPECT_EQ(shell_stat_text("%a", file), "751");
    EXPECT_EQ(value(*view, "Permissions"), "rwxr-x--x (0751)");

    // A folder's size comes from the worker; opening again replaces the view.
    cursor_on("box");
    command(CommandId::Properties);
    ASSERT_NE(app().shell_views.properties, view);
    view = app().shell_views.properties;
    EXPECT_EQ(value(*view, "Type"), "Folder");
    // The size row contains "counting" until the total is there. Waits at most about three
    // seconds, running a frame each round; on a timeout the comparison below fails with the
    // unfinished text.
    for (int i = 0; i < 300 && value(*view, "Size").find("counting") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        driver->frames(1);
    }
    // The total includes the nested folder: 1000 + 234 = 1234 bytes, and 1234 / 1024 rounds to
    // 1.21.
    EXPECT_EQ(value(*view, "Size"), "1.21 KB (1234 bytes)");

    ASSERT_TRUE(properties_view_open(app(), {work + "/link"}));
    view = app().shell_views.properties;
    EXPECT_EQ(value(*view, "Type"), "Symbolic link");
    EXPECT_EQ(value(*view, "Link target"), "Заметка 1.txt");
    // A link has no size row at all, and the attempt to change its mode is refused.
    EXPECT_EQ(value(*view, "Size"), "<none>");
    EXPECT_FALSE(properties_set_mode(*view, 0777));

    ASSERT_TRUE(properties_view_open(app(), {file, work + "/box"}));
    view = app().shell_views.properties;
    for (int i = 0; i < 300 && value(*view, "Size").find("counting") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        driver->frames(1);
    }
    EXPECT_EQ(value(*view, "Items"), "2 items");
    EXPECT_EQ(value(*view, "Location"), work);
    // The file's 4 bytes are added to the folder's 1234. Both totals round to 1.21 KB, so only the
    // exact byte count proves that the file was included.
    EXPECT_EQ(value(*view, "Size"), "1.21 KB (1238 bytes)");

    // The view is not opened again: its rows are worded when they are asked for, so they follow
    // the language at once, including the Russian plural form for two.
    set_language(Language::Russian);
    EXPECT_EQ(value(*view, "Элементы"), "2 элемента");
    set_language(Language::English);
}

TEST_F(ShellViewsTest, PropertiesOfAVanishedItemOpenNothing) {
    const auto old = app().shell_views.properties;
    app().pending_commands.push_back(Command::with_path(CommandId::PlaceProperties, work + "/gone"));
    driver->frames(2);
    EXPECT_EQ(app().shell_views.properties, old);
    EXPECT_EQ(app().toast.message, "Could not open properties: " + work + "/gone: No such file or folder");
    // An empty list of items is refused as well.
    EXPECT_FALSE(properties_view_open(app(), {}));
}

TEST_F(ShellViewsTest, FileManagerAndTerminalStartInTheFolder) {
    for (const char* program : {"xdg-open", "x-terminal-emulator"}) {
        std::ofstream(root + "/bin/" + program)
            << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" << root << "/out/"
            << program << ".part\"; mv \"" << root << "/out/" << program << ".part\" \"" << root << "/out/"
            << program << "\"\n";
        chmod((root + "/bin/" + program).c_str(), 0755);
    }
    setenv("PATH", (root + "/bin:/usr/bin:/bin").c_str(), 1);
    command(CommandId::Explorer);
    const std::string opened = shell_wait_record(root + "/out/xdg-open");
    // Only the argument is compared; the first line, the folder the program was started in, is
    // left open. For the terminal below it is the other way round: the working folder matters and
    // there must be no arguments.
    EXPECT_TRUE(opened.ends_with("\n[" + work + "]\n")) << opened;
    command(CommandId::Terminal);
    EXPECT_EQ(shell_wait_record(root + "/out/x-terminal-emulator"), work + "\n");

    // Inside an archive the terminal starts in the folder that holds it.
    fs::create_directories(root + "/packing/inner");
    std::ofstream(root + "/packing/inner/a.txt") << "a";
    // Packs from inside the parent folder, so "inner" sits at the top of the archive and
    // pack.zip/inner is a valid location.
    ASSERT_EQ(std::system(("cd '" + root + "/packing' && zip -qr '" + work + "/pack.zip' inner").c_str()), 0);
    command(Command::with_path(CommandId::Navigate, work + "/pack.zip/inner"));
    test::settle_listings(app());
    ASSERT_EQ(active_tab(app()).location, work + "/pack.zip/inner");
    // The earlier record has the same expected content. Left in place, it would satisfy the wait
    // at once and the check would pass without a terminal being started.
    fs::remove(root + "/out/x-terminal-emulator");
    command(CommandId::Terminal);
    EXPECT_EQ(shell_wait_record(root + "/out/x-terminal-emulator"), work + "\n");
    EXPECT_FALSE(app().toast.is_error) << app().toast.message;

    // This folder holds just the records, plain files without execute permission, so no terminal
    // can be started from it. TERMINAL is cleared so that a setting of the machine can't change
    // the outcome.
    setenv("PATH", (root + "/out").c_str(), 1);
    unsetenv("TERMINAL");
    command(CommandId::Terminal);
    EXPECT_TRUE(app().toast.is_error);
    EXPECT_NE(app().toast.message.find("x-terminal-emulator"), std::string::npos);
}

TEST(UpdateAddressSetting, TakesHttpsAddressesOnly) {
    set_language(Language::English);
    struct Case {
        const char* address;
        const char* error;  // null: accepted
    } cases[] = {
        {"https://api.github.com/repos/varnwick/varnwick/releases/latest", nullptr},
        {"HTTPS://releases.example.org/latest", nullptr},
        {"https://127.0.0.1:8443/latest", nullptr},
        {"http://releases.example.org/latest", "The address must begin with https://"},
        {"ftp://example.org", "The address must begin with https://"},
        {"", "The address must begin with https://"},
        {"https://", "The address has no server name"},
        {"https:///path", "The address has no server name"},
        {"https://host/a b", "The address must not contain spaces or control characters"},
        {"https://host/\n", "The address must not contain spaces or control characters"},
    };
    for (const auto& c : cases) {
        const auto error = update_address_error(c.address);
        // No error means accepted. In the other branch a wrongly accepted address compares as
        // "<accepted>", which makes the failure message readable.
        if (c.error == nullptr) EXPECT_FALSE(error) << c.address;
        else EXPECT_EQ(error.value_or("<accepted>"), c.error) << c.address;
    }
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST_F(ShellViewsTest, KeyboardOpensTheMenuWalksItAndEscapeCancels) {
    cursor_on("Заметка 1.txt");
    Modifiers shift;
    shift.shift = true;
    driver->key(Key::F10, shift);
    ASSERT_TRUE(app().shell_views.menu);
    EXPECT_EQ(AppDriver::popups(), 1);
    driver->key(Key::Escape);
    EXPECT_EQ(AppDriver::popups(), 0);
    EXPECT_FALSE(app().shell_views.menu);
    // Cancelling must start neither application.
    EXPECT_FALSE(fs::exists(root + "/out/alpha") || fs::exists(root + "/out/beta"));

    // The first row is the default application; Down reaches the second.
    driver->key(Key::F10, shift);
    ASSERT_TRUE(app().shell_views.menu);
    driver->key(Key::Down);
    driver->key(Key::Enter);
    // The rows begin with Beta, the default, and then Alpha, so one step down and Enter must
    // produce Alpha's record and none for Beta.
    EXPECT_EQ(shell_wait_record(root + "/out/alpha"), work + "\n[" + work + "/Заметка 1.txt]\n");
    EXPECT_FALSE(fs::exists(root + "/out/beta"));

    // Ctrl+Alt+Enter shows the properties of the item under the cursor.
    Modifiers ctrl_alt;
    ctrl_alt.ctrl = ctrl_alt.command = ctrl_alt.alt = true;
    driver->key(Key::Enter, ctrl_alt);
    ASSERT_TRUE(app().shell_views.properties);
    EXPECT_EQ(app().shell_views.properties->items.front().path, work + "/Заметка 1.txt");
    // The view has the keyboard: Down is not the pane's, Escape closes it.
    const std::size_t cursor = active_tab(app()).cursor;
    // The pane's cursor is compared before and after the key, to show that the open view takes the
    // key and the list behind it does not.
    driver->key(Key::Down);
    EXPECT_EQ(active_tab(app()).cursor, cursor);
    driver->key(Key::Escape);
    EXPECT_FALSE(app().shell_views.properties);
}

}  // namespace
}  // namespace varnwick
