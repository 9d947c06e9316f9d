// The file and folder pickers: where they start, what they list, and what
// OK, a double click, the overwrite question and Escape return.
#include "app/dialogs/picker_window.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/language.hpp"
#include "platform/file_ops_temp.hpp"
#include "widgets_harness.hpp"

using namespace varnwick;

namespace {

// Points the program's config folder into the temporary home, so the pickers read the
// user-dirs.dirs a test writes there and not the one of whoever runs the tests.
class Picker : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        set_language(Language::English);
        root_ = root;
        home_ = home;
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. An empty optional means the variable was not set, which TearDown must tell
        // apart from set but empty.
        if (const char* before = getenv("XDG_CONFIG_HOME")) config_before_ = before;
        setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    }
    void TearDown() override {
        // Later tests of this program keep their settings where they put them.
        if (config_before_) {
            setenv("XDG_CONFIG_HOME", config_before_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        TempTree::TearDown();
    }
    std::optional<std::string> config_before_;
    // Paths are relative to the tree's root, so the home folder's items start with "home/". mkdir
    // makes one level only: create parents first.
    void make_dir(const std::string& rel) { mkdir(path(rel).c_str(), 0700); }
    void make_file(const std::string& rel) { write(rel, "x"); }
    // Folders get a trailing slash, so one comparison checks order, names and kind.
    static std::vector<std::string> names(const PickerWindow& w) {
        std::vector<std::string> out;
        for (const auto& r : w.rows()) out.push_back(r.name + (r.folder ? "/" : ""));
        return out;
    }
    std::string root_, home_;
};

}  // namespace

// Patterns are separated by semicolons, ignore case and spaces around them, and must cover the
// whole name: "*.txt" rejects settings.txt.bak. "*.*" takes Makefile although it has no dot. The
// last case makes a matcher try many ways to place the stars before it can say no.
TEST(PickerPatterns, MatchLikeFileDialogs) {
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"settings.txt", "*.txt", true},
        {"SETTINGS.TXT", "*.txt", true},
        {"settings.txt.bak", "*.txt", false},
        {"Makefile", "*.*", true},
        {"id_ed25519", "id_*", true},
        {"my_id_rsa", "id_*", false},
        {"server.key", "*.pem;*.key", true},
        {"a.pem", " *.pem ; *.key", true},
        {"a.crt", "*.pem;*.key", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aaaaaaaaaaaaaaaab", "*a*a*a*a*c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picker_name_matches(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

TEST_F(Picker, StartFolders) {
    // No documents folder: the home folder.
    EXPECT_EQ(picker_documents_folder(), home_);
    make_dir("home/Docs");
    make_dir("home/.config");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads it. $HOME in the value must come out as the test's home folder.
    std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    EXPECT_EQ(picker_documents_folder(), home_ + "/Docs");
    EXPECT_EQ(PickerWindow::pick_file(PickFileKind::ExportSettings, true).folder(), home_ + "/Docs");

    struct Case {
        std::optional<std::string> key;
        std::string start;
    };
    // Runs before home/.ssh exists, so the fallback is the home folder; the cases below need .ssh
    // and would hide this.
    EXPECT_EQ(picker_key_start_folder(std::nullopt), home_);
    make_dir("home/.ssh");
    make_dir("keys");
    // No key or an empty one starts in .ssh. A folder is used as it is, a missing file gives its
    // parent folder, and when the parent is missing too the start is .ssh again.
    Case cases[] = {
        {std::nullopt, home_ + "/.ssh"},           {std::string(""), home_ + "/.ssh"},
        {root_ + "/keys", root_ + "/keys"},        {root_ + "/keys/gone_key", root_ + "/keys"},
        {root_ + "/nowhere/key", home_ + "/.ssh"},
    };
    for (const auto& c : cases) EXPECT_EQ(picker_key_start_folder(c.key), c.start) << c.key.value_or("(none)");

    // An empty or missing start folder falls back to home.
    EXPECT_EQ(PickerWindow::pick_folder("", "Choose a folder to scan").folder(), home_);
    EXPECT_EQ(PickerWindow::pick_folder(root_ + "/keys", "t").folder(), root_ + "/keys");
    EXPECT_EQ(PickerWindow::pick_folder(root_ + "/missing", "t").folder(), home_);
}

TEST_F(Picker, ListsFoldersFirstAndFilesOfTheChosenType) {
    make_dir("home/b-dir");
    make_dir("home/A-dir");
    make_file("home/z.txt");
    make_file("home/b.TXT");
    make_file("home/photo.png");
    auto w = PickerWindow::pick_file(PickFileKind::ImportSettings, false);
    EXPECT_EQ(w.mode(), PickerWindow::Mode::OpenFile);
    EXPECT_EQ(w.title(), "Import Varnwick settings");
    // Sorting ignores case within each group: b.TXT comes before z.txt and also matches the text
    // type. photo.png stays hidden until the second type is chosen.
    EXPECT_EQ(names(w), (std::vector<std::string>{"A-dir/", "b-dir/", "b.TXT", "z.txt"}));
    w.set_type_index(1);
    EXPECT_EQ(names(w), (std::vector<std::string>{"A-dir/", "b-dir/", "b.TXT", "photo.png", "z.txt"}));

    // A folder picker lists no files, although three lie in this folder.
    auto folders = PickerWindow::pick_folder(home_, "t");
    EXPECT_EQ(names(folders), (std::vector<std::string>{"A-dir/", "b-dir/"}));
    ASSERT_TRUE(folders.open_folder(home_ + "/A-dir"));
    EXPECT_TRUE(folders.rows().empty());
    EXPECT_TRUE(folders.open_parent());
    EXPECT_EQ(folders.folder(), home_);
    // A failed open leaves the folder as it was and only sets the error text, so the accept below
    // still returns the home folder.
    EXPECT_FALSE(folders.open_folder(root_ + "/missing"));
    EXPECT_EQ(folders.folder(), home_);
    EXPECT_FALSE(folders.error_text().empty());
    auto chosen = folders.accept();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, home_);

    // Above the root lies This PC: the mounted drives, "/" first.
    ASSERT_TRUE(folders.open_folder("/"));
    // Going up from "/" succeeds once more and ends at This PC; from there it fails.
    ASSERT_TRUE(folders.open_parent());
    EXPECT_TRUE(folders.at_this_pc());
    EXPECT_FALSE(folders.open_parent());
    ASSERT_FALSE(folders.rows().empty());
    EXPECT_EQ(folders.rows().front().name, "/");
    EXPECT_FALSE(folders.accept()) << "This PC itself is no folder";
    // Activating a drive row opens it and returns no result, as the folder check after it shows.
    EXPECT_FALSE(folders.activate(folders.rows().front()));
    EXPECT_EQ(folders.folder(), "/");
}

TEST_F(Picker, OpenAcceptsOnlyExistingFiles) {
    make_dir("home/sub");
    make_file("home/sub/in.txt");
    auto w = PickerWindow::pick_file(PickFileKind::ImportSettings, false);
    // In open mode a name that is not there gives an error naming it, and the window stays usable
    // for the next try.
    w.set_file_name("absent.txt");
    EXPECT_FALSE(w.accept());
    EXPECT_EQ(w.error_text(), "absent.txt: the file does not exist");
    // A typed folder name opens that folder.
    w.set_file_name("sub");
    EXPECT_FALSE(w.accept());
    EXPECT_EQ(w.folder(), home_ + "/sub");
    // The list has no row for the parent folder, so row 0 is in.txt, the only item. Activating a
    // file returns it at once, without a call to accept.
    auto got = w.activate(w.rows().at(0));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, home_ + "/sub/in.txt");
}

TEST_F(Picker, SaveAddsTheExtensionAndAsksBeforeReplacing) {
    // No documents folder is set up in this test, so saving starts in the home folder.
    auto w = PickerWindow::pick_file(PickFileKind::ExportSettings, true);
    EXPECT_EQ(w.file_name(), "varnwick-settings.txt");
    auto fresh = w.accept();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->path, home_ + "/varnwick-settings.txt");

    make_file("home/backup.txt");
    // Typed without an extension, the name becomes backup.txt, which exists, so accept returns
    // nothing and raises the question instead.
    w.set_file_name("backup");
    EXPECT_FALSE(w.accept());
    EXPECT_TRUE(w.overwrite_question());
    // A no only clears the question. The name stays, so the next accept asks again, and only a yes
    // returns the path.
    EXPECT_FALSE(w.answer_overwrite(false));
    EXPECT_FALSE(w.overwrite_question());
    EXPECT_FALSE(w.accept());
    auto replaced = w.answer_overwrite(true);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->path, home_ + "/backup.txt");

    // AUX is a reserved device name on Windows, with or without an extension, so it is refused
    // although no such file exists here.
    w.set_file_name("AUX.txt");
    EXPECT_FALSE(w.accept());
    EXPECT_FALSE(w.error_text().empty());
    // A full path may be typed as the name, but its folder must exist.
    w.set_file_name(root_ + "/no-such-folder/x.txt");
    EXPECT_FALSE(w.accept());

    auto crt = PickerWindow::pick_file(PickFileKind::FreezeCrt, true);
    EXPECT_EQ(crt.file_name(), "Wizball-freeze.crt");
    ASSERT_EQ(crt.file_types().size(), 1u);
    EXPECT_EQ(crt.file_types()[0].patterns, "*.crt");
}

TEST_F(Picker, EscapeCancelsTheDrawnWindow) {
    set_language(Language::Russian);
    auto w = PickerWindow::pick_private_key_file(std::nullopt);
    EXPECT_EQ(w.title(), "Выберите файл закрытого ключа");
    varnwick::testing::Gui gui;
    std::optional<PickerOutcome> outcome;
    gui.frames(3, [&] { outcome = w.draw(); });
    // An empty outcome means the window is still open. Cancelling is an outcome of its own, one
    // without a path.
    EXPECT_FALSE(outcome);
    gui.key(Key::Escape);
    gui.frames(2, [&] {
        // Keeps the first outcome: drawing again after the window has answered could overwrite it.
        if (!outcome) outcome = w.draw();
    });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->path);
}
