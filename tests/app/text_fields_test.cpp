// Every text field keeps what is typed and pasted into it byte for byte:
// each field is opened as the user opens it, takes typed Cyrillic, an emoji
// and CJK and a pasted invalid byte, and what it stores is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_panes.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/dialogs/unzip_dialog.hpp"
#include "app/editor/editor_dialog.hpp"
#include "app/language.hpp"
#include "app/sidebar/favorite_actions.hpp"
#include "app/sidebar/place_edit_dialog.hpp"
#include "app/toolkit_text.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "imgui_internal.h"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

const std::string kTyped = "Дерево \xF0\x9F\x8C\xB3 木";  // what the keyboard sends
const std::string kPasted = "\xFF";                       // a stray byte, only a paste brings it
const std::string kEntered = kTyped + kPasted;

std::string& clipboard_text() {
    static std::string text;
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextFieldsTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        app = test::make_test_app(dir);
        ImGuiIO& io = ImGui::GetIO();
        io.GetClipboardTextFn = [](void*) { return clipboard_text().c_str(); };
        io.SetClipboardTextFn = [](void*, const char* text) { clipboard_text() = text; };
        bridge_clipboard(io);
        frames(2);
    }
    void TearDown() override { app.reset(); }

    // Types into the focused field and pastes the stray byte after it.
    void enter_text() {
        type(kTyped);
        clipboard_text() = kPasted;
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        key(ImGuiKey_V);
        io.KeyCtrl = false;
    }
    test::TempFolder scratch_{"fields"};
    std::string dir;
};

TEST_F(TextFieldsTest, FavouriteEditorKeepsNameAndFolderInTheSettingsFile) {
    const std::string folder = dir + "/" + kEntered;
    fs::create_directory(folder);
    favorite_edit_open(*app, {FavoriteRequest::Kind::AddCurrentFolder, 0, 0, {}}, false);
    ASSERT_TRUE(std::holds_alternative<PlaceEditDialog>(app->dialog));
    frames(2);
    replace_text("");
    enter_text();
    key(ImGuiKey_Tab);
    replace_text(dir + "/");
    enter_text();
    key(ImGuiKey_Enter);
    if (const auto* open = std::get_if<PlaceEditDialog>(&app->dialog))
        FAIL() << "not saved: name \"" << open->state.name << "\", folder \"" << open->state.folder << "\", "
               << open->state.error.value_or("no error");
    const Place& added = app->settings.places.back();
    EXPECT_EQ(added.name, kEntered);
    EXPECT_EQ(added.path, folder);

    // The settings file keeps what was typed, the stray byte too.
    app->settings_saver->wait_idle();
    const Place stored = load_settings().places.back();
    EXPECT_EQ(stored.name, kEntered);
    EXPECT_EQ(stored.path, folder);
    // It holds the emoji itself, never a private character of the toolkit's
    // (U+E000..U+F8FF, encoded EE or EF 80..A3).
    const std::string file = read_file(*settings_file_path());
    EXPECT_NE(file.find("\xF0\x9F\x8C\xB3"), std::string::npos);
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        const auto lead = static_cast<unsigned char>(file[i]);
        const auto next = static_cast<unsigned char>(file[i + 1]);
        EXPECT_FALSE(lead == 0xEE || (lead == 0xEF && next <= 0xA3)) << "private character at " << i;
    }
}

TEST_F(TextFieldsTest, ExtractDestinationKeepsWhatIsEntered) {
    std::ofstream(dir + "/pack.zip") << "PK";
    app->dialog = UnzipDialog{{dir + "/pack.zip"}, dir, true, false, true};
    frames(2);
    replace_text(dir + "/");
    enter_text();
    key(ImGuiKey_Enter);
    ASSERT_FALSE(dialog_open(app->dialog));
    ASSERT_FALSE(app->jobs.jobs.empty());
    const auto* extract = std::get_if<ExtractJob>(&app->jobs.jobs.back().kind);
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->destination, dir + "/" + kEntered + "/pack");
}

TEST_F(TextFieldsTest, EditorSavesTypedEmojiCjkAndAPastedByte) {
    const std::string path = dir + "/notes.txt";
    std::ofstream(path, std::ios::binary) << "end";
    auto opened = editor_open_file(path);
    ASSERT_TRUE(std::holds_alternative<EditorDialog>(opened));
    app->dialog = std::move(std::get<EditorDialog>(opened));
    frames(2);
    enter_text();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    key(Key::S);
    io.KeyCtrl = false;
    EXPECT_EQ(read_file(path), kEntered + "end");
}

}  // namespace
}  // namespace varnwick
