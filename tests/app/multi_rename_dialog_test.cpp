// The multi-rename dialog driven as a user does: opened by its command,
// the name mask typed into its focused field, Enter, and Ctrl+Z; names and
// contents checked on disk.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/dialogs/multi_rename_dialog.hpp"
#include "app_test_support.hpp"
#include "domain/language.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class MultiRenameDialogTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    void TearDown() override { app.reset(); }

    Panel& tab() { return active_tab_mut(*app); }
    void write(const std::string& name, const std::string& content) { std::ofstream(dir + "/" + name) << content; }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void mark(const std::string& name) {
        for (std::size_t i = 0; i < tab().entries.size(); ++i) {
            if (tab().entries[i].os_name == dir + "/" + name) tab().selection.set(tab().entries.store(), i, true);
        }
    }
    std::set<std::string> marked_names() {
        std::set<std::string> out;
        for (std::size_t i = 0; i < tab().entries.size(); ++i) {
            if (tab().selection.contains(i)) out.insert(fs::path(tab().entries[i].os_name).filename().string());
        }
        return out;
    }
    std::set<std::string> listing() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    RenameDialog* dialog() {
        auto* d = std::get_if<MultiRenameDialog>(&app->dialog);
        return d ? d->state.get() : nullptr;
    }
    void open() {
        execute_command(*app, Command(CommandId::MultiRename), window);
        frames(3);
    }

    test::TempFolder scratch_{"multi-rename"};
    std::string dir;
};

TEST_F(MultiRenameDialogTest, NothingToRenameSaysSo) {
    app = test::make_test_app(dir);
    tab().cursor = 0;  // ".."
    open();
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Mark files and folders to rename");
}

// The chain 1, 2, 3 under [C2] becomes 2, 3, 4 with the contents shifted;
// the renamed items stay marked; one Undo puts every name back.
TEST_F(MultiRenameDialogTest, TypedMaskRenamesTheMarkedChainAndUndoRestoresIt) {
    write("1.txt", "one");
    write("2.txt", "two");
    write("3.txt", "three");
    write("other.txt", "x");
    app = test::make_test_app(dir);
    for (const char* n : {"1.txt", "2.txt", "3.txt"}) mark(n);
    open();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->items.size(), 3u);
    // With the defaults nothing changes and Enter does nothing; Escape closes.
    key(ImGuiKey_Enter);
    frames(2);
    ASSERT_NE(dialog(), nullptr);
    key(ImGuiKey_Escape);
    frames(2);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(listing(), (std::set<std::string>{"1.txt", "2.txt", "3.txt", "other.txt"}));

    // Opened again, the name field has the keyboard from the start.
    open();
    ASSERT_NE(dialog(), nullptr);
    replace_text("[C2]");
    frames(2);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->settings.name_mask, "[C2]");
    key(ImGuiKey_Enter);
    frames(2);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(listing(), (std::set<std::string>{"2.txt", "3.txt", "4.txt", "other.txt"}));
    EXPECT_EQ(read("2.txt"), "one");
    EXPECT_EQ(read("3.txt"), "two");
    EXPECT_EQ(read("4.txt"), "three");
    EXPECT_EQ(app->toast.message, "Renamed: 3 items");
    EXPECT_EQ(marked_names(), (std::set<std::string>{"2.txt", "3.txt", "4.txt"}));
    EXPECT_EQ(app->settings.rename_mask_history, std::vector<std::string>{"[C2]"});

    execute_command(*app, Command(CommandId::Undo), window);
    frames(2);
    EXPECT_EQ(listing(), (std::set<std::string>{"1.txt", "2.txt", "3.txt", "other.txt"}));
    EXPECT_EQ(read("1.txt"), "one");
    EXPECT_EQ(read("3.txt"), "three");
    EXPECT_EQ(app->toast.message, "Rename undone: 3 items");
}

// Conflicts block Enter; a name taken on disk after the preview was made
// fails the batch, which changes nothing and keeps the dialog open with its
// error.
TEST_F(MultiRenameDialogTest, ConflictsBlockAndAFailedBatchKeepsTheDialog) {
    write("a.txt", "a");
    write("b.txt", "b");
    app = test::make_test_app(dir);
    mark("a.txt");
    mark("b.txt");
    open();
    ASSERT_NE(dialog(), nullptr);
    replace_text("same");
    frames(2);
    key(ImGuiKey_Enter);
    frames(2);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(rename_dialog_counts(*dialog()).problems, 2u);
    EXPECT_EQ(listing(), (std::set<std::string>{"a.txt", "b.txt"}));
    key(ImGuiKey_Escape);
    frames(2);

    open();
    replace_text("new-[N]");
    frames(2);
    write("new-b.txt", "someone else's");
    key(ImGuiKey_Enter);
    frames(2);
    ASSERT_NE(dialog(), nullptr);
    ASSERT_TRUE(dialog()->rename_error.has_value());
    EXPECT_NE(dialog()->rename_error->find("already exists"), std::string::npos) << *dialog()->rename_error;
    EXPECT_EQ(listing(), (std::set<std::string>{"a.txt", "b.txt", "new-b.txt"}));
    EXPECT_EQ(read("new-b.txt"), "someone else's");
    // The preview was made again and now shows the name as taken.
    EXPECT_EQ(rename_dialog_counts(*dialog()).problems, 1u);
}

}  // namespace
}  // namespace varnwick
