// The multi-rename dialog driven as a user does: opened by its command,
// the name mask typed into its focused field, Enter, and Ctrl+Z; names and
// contents checked on disk.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/dialogs/multi_rename_dialog.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "drawn_glyphs.hpp"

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

// The dialog as it is drawn: texts found in the frame's draw lists, clicks
// where they are drawn.
class MultiRenameDialogLooks : public MultiRenameDialogTest {
protected:
    static constexpr int kSettleFrames = 10;
    void SetUp() override {
        MultiRenameDialogTest::SetUp();
        load_fonts(ImGui::GetIO().Fonts, "");
    }
    void TearDown() override {
        MultiRenameDialogTest::TearDown();
        forget_fonts(ImGui::GetIO().Fonts);
    }
    // Frames until the atlas holds every character drawn, then one more.
    void settle() {
        frames(2);
        for (int i = 0; i < 4 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
        frames(1);
    }
    // Where the dialog drew the text (the panes behind it draw names too).
    std::optional<test::DrawnText> drawn(FontFamily family, float size, std::string_view text) {
        const ImGuiWindow* w = ImGui::FindWindowByName("multi-rename");
        if (w == nullptr) return std::nullopt;
        auto glyphs = test::drawn_glyphs();
        std::erase_if(glyphs, [&](const test::DrawnGlyph& g) { return !w->Rect().Contains(g.rect); });
        return test::glyphs_find(glyphs, font_for(family, size), text);
    }
    // A click on the middle of a text the dialog draws.
    bool click_text(FontFamily family, float size, std::string_view text) {
        const auto where = drawn(family, size, text);
        const ImGuiWindow* w = ImGui::FindWindowByName("multi-rename");
        if (!where || w == nullptr) return false;
        const ImVec2 centre = where->rect.GetCenter();
        return click_in_window("multi-rename", centre.x - w->Pos.x, centre.y - w->Pos.y);
    }
};

// Reset returns the masks to their defaults and keeps the rows the user
// unticked: the next Rename leaves the excluded file alone.
TEST_F(MultiRenameDialogLooks, ResetKeepsTheRowsTheUserUnticked) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) write(n, n);
    app = test::make_test_app(dir);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) mark(n);
    open();
    ASSERT_NE(dialog(), nullptr);
    replace_text("x-[N]");
    settle();
    ASSERT_TRUE(click_text(FontFamily::Proportional, 13.5f, "b.txt"));
    ASSERT_EQ(dialog()->marks, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(click_text(FontFamily::Proportional, 13, "Reset"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->settings.name_mask, "[N]");
    EXPECT_EQ(dialog()->marks, (std::vector<bool>{true, false, true}));

    frames(kSettleFrames);  // the mask field takes the keyboard again
    replace_text("y-[N]");
    frames(2);
    key(ImGuiKey_Enter);
    frames(2);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(listing(), (std::set<std::string>{"y-a.txt", "b.txt", "y-c.txt"}));
}

// A new name too long for the file system is red in its row with the reason
// after it, also when the name itself is wider than the row.
TEST_F(MultiRenameDialogLooks, ATooLongNewNameSaysWhyInItsRow) {
    write("фото.jpg", "x");
    app = test::make_test_app(dir);
    mark("фото.jpg");
    open();
    ASSERT_NE(dialog(), nullptr);
    replace_text("[N] " + std::string(260, 'x'));
    settle();
    ASSERT_EQ(rename_dialog_counts(*dialog()).problems, 1u);
    EXPECT_TRUE(drawn(FontFamily::Proportional, 12.5f, "— name is too long"));
}

// With nothing to rename the Rename button is disabled and drawn faded, in
// the dark theme too, where it looked as it does when enabled.
TEST_F(MultiRenameDialogLooks, TheDisabledRenameButtonIsDrawnFaded) {
    write("a.txt", "a");
    app = test::make_test_app(dir);
    for (const bool dark : {true, false}) {
        app->settings.theme.dark = dark;
        apply_settings_theme(app->settings);
        mark("a.txt");
        open();
        ASSERT_NE(dialog(), nullptr);
        settle();
        const auto disabled = drawn(FontFamily::Proportional, 13.5f, "Rename");
        replace_text("b-[N]");
        settle();
        const auto enabled = drawn(FontFamily::Proportional, 13.5f, "Rename");
        ASSERT_TRUE(disabled && enabled) << dark;
        EXPECT_NE(disabled->colour, enabled->colour) << dark;
        key(ImGuiKey_Escape);
        frames(2);
    }
}

}  // namespace
}  // namespace varnwick
