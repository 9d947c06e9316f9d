// F2 on names with emoji, stray bytes, control characters and other scripts,
// through the real rename dialog and its text field: the file gets exactly
// the bytes the user meant, checked on disk.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class RenameExactNames : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    void TearDown() override { app.reset(); }

    Panel& tab() { return active_tab_mut(*app); }
    // F2 with the cursor on the file of that name (as the file system has it).
    void open_rename(const std::string& raw) {
        test::settle_listings(*app);
        for (std::size_t i = 0; i < tab().visible.size(); ++i) {
            if (tab().entries[tab().visible[i]].os_name == dir + "/" + raw) tab().cursor = i;
        }
        execute_command(*app, Command(CommandId::Rename), window);
        ASSERT_TRUE(std::holds_alternative<InputDialog>(app->dialog));
        frames(3);
    }

    test::TempFolder scratch_{"rename-names"};
    std::string dir;
};

TEST_F(RenameExactNames, EndXEnterAddsExactlyX) {
    const std::string names[] = {
        "\xF0\x9F\x98\x80 smile.png",      "\xFF\xFE", "a\nb", "日本語.txt", "e\xCC\x81t\xC3\xA9",
        "mixed \xF0\x9F\x8E\xB5 \xE6\x97",
    };
    for (const std::string& n : names) std::ofstream(dir + "/" + n) << n;
    app = test::make_test_app(dir);
    for (const std::string& n : names) {
        // First opening, cancelled after an edit: nothing changes.
        open_rename(n);
        key(ImGuiKey_End);
        type("Q");
        key(ImGuiKey_Escape);
        frames(2);
        EXPECT_FALSE(dialog_open(app->dialog)) << n;
        EXPECT_TRUE(fs::exists(dir + "/" + n)) << n;

        // Second opening: End, "X", Enter.
        open_rename(n);
        key(ImGuiKey_End);
        type("X");
        key(ImGuiKey_Enter);
        frames(2);
        EXPECT_FALSE(dialog_open(app->dialog)) << n;
        EXPECT_FALSE(fs::exists(dir + "/" + n)) << n;
        ASSERT_TRUE(fs::exists(dir + "/" + n + "X")) << n;
        std::ifstream in(dir + "/" + n + "X");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), n) << "the same file";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), std::ssize(names));
}

}  // namespace
}  // namespace varnwick
