// The "New" menu's items: templates, numbered names, and never replacing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file_ops_temp.hpp"
#include "platform/shell_new_items.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;

namespace {

class ShellNewItemsTest : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        // Unset and empty are stored alike as an empty string, and TearDown turns both back into
        // unset.
        saved_config_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        mkdirs("config");
        setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        mkdirs("dest");
    }
    // The environment outlives the fixture, so the old value has to return before another test
    // runs. The base class is taken down last, mirroring SetUp.
    void TearDown() override {
        if (saved_config_.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
        TempTree::TearDown();
    }
    std::string saved_config_;
};

}  // namespace

// The number goes before the last dot only, so archive.tar.gz becomes "archive.tar (2).gz". A dot
// at the very start does not begin an extension: .hidden becomes ".hidden (2)".
TEST(ShellNewNames, NumberBeforeTheExtension) {
    struct Case {
        const char* name;
        unsigned n;
        const char* out;
    } cases[] = {
        {"Document.txt", 2, "Document (2).txt"}, {"New folder", 3, "New folder (3)"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"}, {".hidden", 2, ".hidden (2)"},
        {"Отчёт.odt", 12, "Отчёт (12).odt"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.out) << c.name;
}

TEST_F(ShellNewItemsTest, TemplatesFolderFromTheUserDirs) {
    // Without a user-dirs.dirs file the default applies. The file is rewritten several times below
    // and each call has to see the new content, so a cached answer would fail here.
    EXPECT_EQ(templates_folder(), home + "/Templates");
    write("config/user-dirs.dirs", "# comment\nXDG_TEMPLATES_DIR=\"$HOME/Шаблоны\"\n");
    EXPECT_EQ(templates_folder(), home + "/Шаблоны");
    write("config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
    // An entry that names the home folder itself means there is no templates folder; otherwise the
    // menu would offer every file in the home folder.
    EXPECT_EQ(templates_folder(), std::nullopt);
    write("config/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"" + path("tpl") + "\"\n");
    // "tpl" was never created, so the function reports the configured path without asking whether
    // it exists.
    EXPECT_EQ(templates_folder(), path("tpl"));
}

TEST_F(ShellNewItemsTest, ListsRegularFilesSortedWithoutHiddenOnes) {
    mkdirs("tpl/sub");
    write("tpl/Текст.txt", "hello");
    write("tpl/Blank.odt", "odt");
    write("tpl/.hidden", "h");
    write("tpl/Makefile", "all:");
    ASSERT_EQ(symlink(path("tpl/Blank.odt").c_str(), path("tpl/Linked.odt").c_str()), 0);
    ASSERT_EQ(symlink(path("nowhere").c_str(), path("tpl/Dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(path("tpl/pipe").c_str(), 0600), 0);
    std::vector<std::string> labels;
    for (const auto& t : list_templates(path("tpl"))) labels.push_back(t.label);
    // The link to a regular file is listed, while the dangling link, the pipe, the subfolder and
    // the hidden file are not. Labels lose their extension, and the Cyrillic one sorts after the
    // Latin ones.
    EXPECT_EQ(labels, (std::vector<std::string>{"Blank", "Linked", "Makefile", "Текст"}));
    EXPECT_TRUE(list_templates(path("missing")).empty());
}

TEST_F(ShellNewItemsTest, NeverReplacesAnExistingItem) {
    mkdirs("tpl");
    write("tpl/Note.txt", "template text\n");
    write("dest/Note.txt", "mine");
    write("dest/Note (2).txt", "mine too");
    auto made = create_from_template(path("dest"), path("tpl/Note.txt"));
    ASSERT_TRUE(made) << test::english(made.error());
    // "Note.txt" and "Note (2).txt" are both taken, so counting goes on to 3.
    EXPECT_EQ(*made, path("dest/Note (3).txt"));
    EXPECT_EQ(shell("cmp '" + path("tpl/Note.txt") + "' '" + *made + "' && echo same"), "same\n");
    EXPECT_EQ(read("dest/Note.txt"), "mine");
    EXPECT_EQ(read("dest/Note (2).txt"), "mine too");

    // A dangling link holds the name too: it is neither followed nor replaced.
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("dest/Empty").c_str()), 0);
    auto empty = create_empty_file(path("dest"), "Empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, path("dest/Empty (2)"));
    EXPECT_FALSE(exists("elsewhere"));

    auto folder = create_new_folder(path("dest"), "New folder");
    auto second = create_new_folder(path("dest"), "New folder");
    ASSERT_TRUE(folder && second);
    EXPECT_EQ(*second, path("dest/New folder (2)"));

    // Opening a pipe for reading can block until someone writes to it, so a template that is not a
    // regular file has to be refused without waiting.
    ASSERT_EQ(mkfifo(path("tpl/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(create_from_template(path("dest"), path("tpl/pipe")));
    EXPECT_FALSE(exists("dest/pipe"));
    // A name with a slash in it could land outside the chosen folder, so it is refused and not
    // resolved.
    EXPECT_FALSE(create_empty_file(path("dest"), "../escape"));
    // A missing destination folder is an error; it is not created along the way.
    EXPECT_FALSE(create_empty_file(path("missing"), "x"));
}
