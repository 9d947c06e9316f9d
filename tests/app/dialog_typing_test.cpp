// The text dialogs as a user meets them: opened by their command in the real
// frame, typed into, confirmed with Enter, and opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "domain/keys.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// Adds a folder with two panes on real files to the headless driver, which supplies the app, the
// window and the helpers for commands, typing and keys.
class DialogTypingTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    // The language comes first because the tests compare English texts. The listings are settled
    // before the first frame, so the file is already in the left pane when a test looks for it.
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        fs::create_directory(dir + "/left");
        fs::create_directory(dir + "/right");
        std::ofstream(dir + "/left/report.final.txt") << "x";
        app = test::make_test_app(dir + "/left");
        app->panes[1].tabs[0] = panel_new(dir + "/right", false, app->services);
        test::settle_listings(*app);
        ui.frame(*app, window);
    }
    // The app belongs to the base class and would be destroyed after scratch_, a member of this
    // class. Resetting it here ends it while its folders still exist.
    void TearDown() override { app.reset(); }

    test::TempFolder scratch_{"typing"};
    std::string dir;
};

// Three rounds, because focus and selection left over from an earlier opening would show only from
// the second one on.
TEST_F(DialogTypingTest, EachNewFolderDialogTakesWhatIsTyped) {
    for (const char* name : {"one", "two", "three"}) {
        command(CommandId::NewFolder);
        ASSERT_TRUE(std::holds_alternative<InputDialog>(app->dialog)) << name;
        type(name);  // replaces the selected "New folder"
        key(ImGuiKey_Enter);
        EXPECT_FALSE(dialog_open(app->dialog)) << name;
        EXPECT_TRUE(fs::is_directory(dir + "/left/" + name)) << name;
    }
    // The suggested name was never submitted, so each typed name replaced it whole.
    EXPECT_FALSE(fs::exists(dir + "/left/New folder"));
}

// Typing replaces only the selection. "report.final.txt" becomes "summary.txt", so the selection
// reaches the last dot and not the first.
TEST_F(DialogTypingTest, RenameSelectsTheNameWithoutExtensionEachTime) {
    panel_focus_name(app->panes[0].tabs[0], "report.final.txt");
    command(CommandId::Rename);
    type("summary");
    key(ImGuiKey_Enter);
    ASSERT_TRUE(fs::exists(dir + "/left/summary.txt"));
    // The renamed file must be in the listing before the cursor can be put on it.
    test::settle_listings(*app);
    panel_focus_name(app->panes[0].tabs[0], "summary.txt");
    command(CommandId::Rename);
    type("brief");
    key(ImGuiKey_Enter);
    EXPECT_TRUE(fs::exists(dir + "/left/brief.txt"));
    EXPECT_FALSE(fs::exists(dir + "/left/summary.txt"));
}

// The editor takes the keys as it opens (no click into the text first), and
// Escape closes it, asking about unsaved changes, never dropping what was typed.
TEST_F(DialogTypingTest, EditorTakesTypingAsItOpensAndEscapeKeepsIt) {
    const std::string file = dir + "/left/report.final.txt";
    // Reads the file from disk, so the last check covers what was saved and not the text in the
    // dialog.
    const auto content = [&] {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ImGuiIO& io = ImGui::GetIO();
    // The typed text lands before the existing one in both rounds: "x" becomes "Жёлтый x", then
    // "ещё Жёлтый x". The second round shows that the caret starts at the top again.
    for (const char* typed : {"Жёлтый ", "ещё "}) {
        SCOPED_TRACE(typed);
        panel_focus_name(app->panes[0].tabs[0], "report.final.txt");
        command(CommandId::EditBuiltin);
        ASSERT_TRUE(std::holds_alternative<EditorDialog>(app->dialog));
        type(typed);
        key(ImGuiKey_Escape);
        auto* editor = std::get_if<EditorDialog>(&app->dialog);
        ASSERT_NE(editor, nullptr) << "Escape closed the editor over unsaved changes";
        EXPECT_TRUE(editor->unsaved_prompt);
        // The length is in bytes and not letters: "ещё " has four characters but 7 bytes in UTF-8.
        EXPECT_EQ(editor->text.substr(0, std::string(typed).size()), typed) << "Escape dropped the typing";
        // The modifier is set by hand around the key and must be cleared again, or the Escape
        // after it would arrive as Ctrl+Escape.
        io.KeyCtrl = true;
        key(Key::S);
        io.KeyCtrl = false;
        key(ImGuiKey_Escape);
        frames_until_closed();
        EXPECT_FALSE(dialog_open(app->dialog));
    }
    EXPECT_EQ(content(), "ещё Жёлтый x");
}

TEST_F(DialogTypingTest, CopyDestinationTakesWhatIsTypedEachTime) {
    for (const char* folder : {"first", "second"}) {
        panel_focus_name(app->panes[0].tabs[0], "report.final.txt");
        command(CommandId::Copy);
        ASSERT_TRUE(std::holds_alternative<TransferDialog>(app->dialog)) << folder;
        replace_text(dir + "/right/" + folder);
        key(ImGuiKey_Enter);
        EXPECT_FALSE(dialog_open(app->dialog)) << folder;
        // Guards the back() below, which needs a non-empty list. The newest job is the last one,
        // so each round checks its own copy.
        ASSERT_FALSE(app->jobs.jobs.empty()) << folder;
        const auto* copy = std::get_if<CopyJob>(&app->jobs.jobs.back().kind);
        ASSERT_NE(copy, nullptr) << folder;
        EXPECT_EQ(copy->destination, dir + "/right/" + folder);
    }
}

TEST_F(DialogTypingTest, EnterAfterTheFieldLostTheFocusDoesNotSubmit) {
    command(CommandId::NewFolder);
    type("kept");
    // Clicking the header takes the focus from the field but leaves the dialog open. Enter must
    // then do nothing, while Escape still closes it without creating the folder.
    ASSERT_TRUE(click_in_window("input", 30, 12));  // the header, away from the field
    key(ImGuiKey_Enter);
    EXPECT_TRUE(std::holds_alternative<InputDialog>(app->dialog));
    EXPECT_FALSE(fs::exists(dir + "/left/kept"));
    key(ImGuiKey_Escape);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_FALSE(fs::exists(dir + "/left/kept"));
}

// Opened again and again: a label PETSCII cannot hold is refused and the
// dialog keeps its texts; each created image gets the cursor; the same name
// again is refused instead of replacing the image.
TEST_F(DialogTypingTest, BlankDiskDialogCreatesEachImageUnderTheCursor) {
    command(CommandId::CreateBlankD64);
    ASSERT_TRUE(std::holds_alternative<CreateBlankD64Dialog>(app->dialog));
    type("Игры");  // replaces the selected "New disk.d64"
    key(ImGuiKey_Tab);
    // The label is stored in PETSCII, which has no Cyrillic letters, so the first one is named in
    // the error. The file name has no such limit and "Игры" is accepted below.
    replace_text("Метка");
    key(ImGuiKey_Enter);
    frames(2);
    // Looked up again after the frames have run, because a pointer into the dialog variant is good
    // only while that dialog stays in place.
    auto* blank = std::get_if<CreateBlankD64Dialog>(&app->dialog);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->error.value_or(""), "Character “М” cannot be represented in PETSCII.");
    // The typed name is kept as it was; the ".d64" ending appears only on the created file.
    EXPECT_EQ(blank->file_name, "Игры");
    key(ImGuiKey_Escape);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_FALSE(fs::exists(dir + "/left/Игры.d64"));

    command(CommandId::CreateBlankD64);
    type("Игры");
    key(ImGuiKey_Tab);
    replace_text("tools");
    key(ImGuiKey_Enter);
    frames_until_closed();
    ASSERT_FALSE(dialog_open(app->dialog));
    ASSERT_TRUE(fs::exists(dir + "/left/Игры.d64"));
    // A 35-track D64 image has 683 sectors of 256 bytes, 683 * 256 = 174848.
    EXPECT_EQ(fs::file_size(dir + "/left/Игры.d64"), 174848u);
    EXPECT_EQ(cursor_name(), "Игры.d64");
    EXPECT_EQ(app->toast.message, "Created “Игры.d64”");

    // Enter alone accepts the suggested name, which also shows that the "Игры" typed before was
    // not remembered.
    command(CommandId::CreateBlankD64);
    key(ImGuiKey_Enter);
    frames_until_closed();
    ASSERT_TRUE(fs::exists(dir + "/left/New disk.d64"));
    EXPECT_EQ(cursor_name(), "New disk.d64");

    command(CommandId::CreateBlankD64);
    key(ImGuiKey_Enter);
    // The dialog is expected to stay open here, so this wait can't end by its closing and gets a
    // limit of one second.
    frames_until_closed(std::chrono::seconds(1));
    blank = std::get_if<CreateBlankD64Dialog>(&app->dialog);
    ASSERT_NE(blank, nullptr);
    // The same name is refused with an error in the dialog, and the user can correct it there or
    // leave with Escape.
    EXPECT_EQ(blank->error.value_or(""), "A file or folder named “New disk.d64” already exists.");
    key(ImGuiKey_Escape);
    EXPECT_FALSE(dialog_open(app->dialog));
}

}  // namespace
}  // namespace varnwick
