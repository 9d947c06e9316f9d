// The built-in editor as the user drives it, frame by frame: saving an
// archive member only when it changed, undo in words, emoji kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "../app_test_support.hpp"
#include "app/app_panes.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/editor/editor_dialog.hpp"
#include "app/language.hpp"
#include "core/panel.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EditorFramesTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        app = test::make_test_app(dir);
    }
    void TearDown() override { app.reset(); }

    void open(const std::string& path) {
        auto opened = editor_open_file(path);
        ASSERT_TRUE(std::holds_alternative<EditorDialog>(opened)) << std::get<EditorRefusal>(opened).text;
        app->dialog = std::move(std::get<EditorDialog>(opened));
        frames(2);
    }
    EditorDialog& editor() { return std::get<EditorDialog>(app->dialog); }
    template <class K>
    void ctrl(K k) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        key(k);
        io.KeyCtrl = false;
    }
    // Typed one character per frame, as a person types.
    void type_slowly(std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t start = pos;
            next_code_point(text, pos);
            type(text.substr(start, pos - start));
        }
    }

    test::TempFolder scratch_{"editor-frames"};
    std::string dir;
};

// Ctrl+S on an archive member that was not changed leaves the archive alone:
// no saving window, the same bytes and the same modification time.
TEST_F(EditorFramesTest, SaveOfAnUnchangedArchiveMemberDoesNothing) {
    if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
    std::ofstream(dir + "/notes.txt") << "inside\n";
    ASSERT_EQ(std::system(("cd '" + dir + "' && zip -q pack.zip notes.txt").c_str()), 0);
    const std::string zip = dir + "/pack.zip";
    struct stat before {};
    ASSERT_EQ(::stat(zip.c_str(), &before), 0);
    const std::string bytes = read_file(zip);
    std::this_thread::sleep_for(20ms);  // a rewrite would show in the time

    open(zip + "/notes.txt");
    ASSERT_TRUE(editor().in_archive);
    ctrl(Key::S);
    for (int i = 0; i < 100 && !std::holds_alternative<EditorDialog>(app->dialog); ++i) {
        frames(1);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(std::holds_alternative<EditorDialog>(app->dialog)) << "a save started";
    struct stat after {};
    ASSERT_EQ(::stat(zip.c_str(), &after), 0);
    EXPECT_EQ(read_file(zip), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Undo takes back a word (with the white space after it) at a time, for
// typing and for Backspace runs alike; redo brings the word back.
TEST_F(EditorFramesTest, UndoGoesBackAWordAtATime) {
    const std::string path = dir + "/words.txt";
    std::ofstream(path) << "";
    open(path);
    type_slowly("hello wörld 🌳x");
    ASSERT_EQ(editor().text, "hello wörld 🌳x");
    ctrl(ImGuiKey_Z);
    EXPECT_EQ(editor().text, "hello wörld ");
    ctrl(ImGuiKey_Z);
    EXPECT_EQ(editor().text, "hello ");
    ctrl(ImGuiKey_Y);
    EXPECT_EQ(editor().text, "hello wörld ");

    // A whole line typed within one frame groups the same way.
    type("second line");
    EXPECT_EQ(editor().text, "hello wörld second line");
    ctrl(ImGuiKey_Z);
    EXPECT_EQ(editor().text, "hello wörld second ");

    // Backspace over "second " in seven presses comes back in one undo... per word.
    for (int i = 0; i < 7; ++i) key(ImGuiKey_Backspace);
    EXPECT_EQ(editor().text, "hello wörld ");
    ctrl(ImGuiKey_Z);
    EXPECT_EQ(editor().text, "hello wörld second ");
}

}  // namespace
}  // namespace varnwick
