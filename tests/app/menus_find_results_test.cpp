// The menu of a found item as a user reaches it: a right click on a row of
// the Find files results and a click on one of its entries. "View" and "Edit"
// are offered for plain files only; a folder or an archive member shows them
// greyed, and a chosen entry acts on the row the menu was opened on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/command_executor.hpp"
#include "app/find/find_dialog.hpp"
#include "app/menus/popup_menus.hpp"
#include "app/text_bridge.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

using testing::AppDriver;

// The middle of result row `row` (rows of 32 points from the top of the list).
ImVec2 result_row(std::uint64_t row) {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::string_view(w->Name).find("find-results") != std::string_view::npos)
            return ImVec2(w->Pos.x + 120, w->DC.CursorStartPos.y + static_cast<float>(row) * 32 + 16);
    }
    return ImVec2(-1, -1);
}

TEST(FindResultMenuInTheWindow, GreysViewAndEditForFoldersAndMembersAndActsOnItsRow) {
    set_language(Language::English);
    test::TempFolder folder{"find-menu"};
    const std::string dir = folder.path();
    std::filesystem::create_directory(dir + "/docs");
    std::ofstream(dir + "/notes.txt") << "n";
    std::ofstream(dir + "/inner.txt") << "i";
    ASSERT_EQ(std::system(("cd '" + dir + "' && zip -q pack.zip inner.txt && rm inner.txt").c_str()), 0);

    AppDriver driver(test::make_test_app(dir));
    App& app = driver.app();
    execute_command(app, Command(CommandId::FindFiles), driver.window());
    auto* dialog = std::get_if<FindDialog>(&app.dialog);
    ASSERT_TRUE(dialog && dialog->state);
    FindState& state = *dialog->state;
    state.search_zip = true;
    ASSERT_TRUE(find_dialog_act(app, state, FindAction::Search, app.repaint));
    for (int i = 0; i < 2000 && state.run->running; ++i) {
        driver.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    driver.frames(3);

    // The row of the hit named `name`, and its entries.
    const auto row_of = [&](std::string_view name) -> std::uint64_t {
        for (std::uint64_t r = 0; r < state.order.size(); ++r)
            if (search_hit_name(state.run->hits[state.order[r]]) == name) return r;
        ADD_FAILURE() << "no hit " << name;
        return 0;
    };
    const auto open_menu = [&](std::uint64_t row) {
        driver.click(result_row(row), PointerButton::Secondary);
        EXPECT_EQ(AppDriver::popups(), 1);
    };
    const auto entry = [&](const SearchHit& hit, std::string_view label) {
        return AppDriver::row_point(find_result_menu_rows(hit.is_dir, hit.member.has_value()), label);
    };

    for (const char* name : {"docs", "inner.txt"}) {
        SCOPED_TRACE(name);
        const std::uint64_t row = row_of(name);
        const SearchHit hit = state.run->hits[state.order[row]];
        open_menu(row);
        // A greyed entry does nothing and leaves the menu open.
        for (const char* label : {"View", "Edit"}) {
            driver.click(entry(hit, label));
            EXPECT_EQ(AppDriver::popups(), 1) << label;
            EXPECT_TRUE(app.toast.message.empty()) << app.toast.message;
        }
        // A click beside the menu closes it (Escape would close the dialog too).
        driver.click(result_row(row));
        EXPECT_EQ(AppDriver::popups(), 0);
    }

    // "Copy path" on a member selects its row and copies the member's path.
    const std::uint64_t member_row = row_of("inner.txt");
    const SearchHit member = state.run->hits[state.order[member_row]];
    state.selected = member_row == 0 ? 1 : 0;
    open_menu(member_row);
    driver.click(entry(member, "Copy path"));
    EXPECT_EQ(AppDriver::popups(), 0);
    EXPECT_EQ(state.selected, member_row);
    EXPECT_EQ(from_toolkit(ImGui::GetClipboardText()), find_hit_path_text(member));
    EXPECT_EQ(app.toast.message, "Path copied");
}

}  // namespace
}  // namespace varnwick
