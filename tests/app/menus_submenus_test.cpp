// The small menus that open from another menu's row or from a text field,
// drawn in a real toolkit frame and clicked as a user clicks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menus/submenus.hpp"
#include "app/widgets/menu.hpp"
#include "core/panel.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using testing::Gui;

// Opens a popup in the first frame and draws `body` inside it while open.
struct PopupHost {
    Gui gui;
    ImGuiWindow* window = nullptr;
    ImVec2 content_top;
    std::function<void()> body;
    void draw() {
        gui.frame([this] {
            if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("host-popup");
            window = nullptr;
            if (ImGui::BeginPopup("host-popup", ImGuiWindowFlags_AlwaysAutoResize)) {
                window = ImGui::GetCurrentWindow();
                content_top = ImGui::GetCursorScreenPos();
                body();
                ImGui::EndPopup();
            }
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // Clicks the row `index` (28 points each) that starts `offset` below the content's top.
    void click_row(int index, float offset = 0) {
        const float y = content_top.y + offset + 28.0f * static_cast<float>(index) + 14.0f;
        gui.click(content_top.x + 60, y);
        frames(3);
    }
};

TEST(ArchiveFormatSubmenu, EachRowQueuesZipWithItsFormat) {
    const ArchiveFormat formats[] = {ArchiveFormat::Zip, ArchiveFormat::SevenZip, ArchiveFormat::TarGz};
    for (int row = 0; row < 3; ++row) {
        PopupHost host;
        std::vector<Command> commands;
        host.body = [&] { archive_format_submenu(commands); };
        host.frames(3);
        ASSERT_NE(host.window, nullptr);
        EXPECT_NEAR(host.window->ContentSize.x, 170.0f, 0.5f) << "the formats' menu is exactly 170 wide";
        host.click_row(row);
        ASSERT_EQ(commands.size(), 1u) << "row " << row;
        EXPECT_EQ(commands[0], Command::zip(formats[row]));
        EXPECT_EQ(host.window, nullptr) << "the row closed the menu";
    }
}

TEST(SortSubmenu, ChosenKeySortsTheTabAndTheSameKeyReverses) {
    Panel panel;
    std::vector<FileEntry> entries;
    for (const char* name : {"b.txt", "a.txt", "c.txt"})
        entries.push_back(entry_from_info(name, name, std::string("/x/") + name, EntryInfo{}));
    panel.entries = EntryList(std::move(entries));
    panel.sort_key = SortKey::Size;
    panel.sort_ascending = true;
    auto choose = [&](int row) {
        PopupHost host;
        host.body = [&] { sort_submenu(panel); };
        host.frames(3);
        host.click_row(row);
    };
    choose(0);  // "By name": another key starts ascending
    EXPECT_EQ(panel.sort_key, SortKey::Name);
    EXPECT_TRUE(panel.sort_ascending);
    ASSERT_EQ(panel.visible.size(), 3u);
    EXPECT_EQ(panel.entries[panel.visible.front()].name, "a.txt");
    choose(0);  // the same key again: descending
    EXPECT_FALSE(panel.sort_ascending);
    EXPECT_EQ(panel.entries[panel.visible.front()].name, "c.txt");

    std::optional<SortKey> request;
    PopupHost host;
    host.body = [&] { sort_request_submenu(SortKey::Name, true, request); };
    host.frames(3);
    host.click_row(6);
    EXPECT_EQ(request, SortKey::Extension) << "the View menu's list only hands the key back";
}

TEST(HistoryDropDown, RowsReplaceTheTextAndLongNamesStayInsideTheWindow) {
    // An empty history: the caption alone over an empty list.
    {
        PopupHost host;
        std::string text = "typed";
        bool chosen = false;
        std::vector<std::string> none;
        host.body = [&] { history_popup_body(100, none, text, chosen); };
        host.frames(3);
        ASSERT_NE(host.window, nullptr);
        EXPECT_FALSE(chosen);
        EXPECT_EQ(text, "typed");
        ImGuiWindow* list = host.window->DC.ChildWindows.empty() ? nullptr : host.window->DC.ChildWindows[0];
        ASSERT_NE(list, nullptr);
        EXPECT_GE(list->Pos.y, host.content_top.y + text_size(FontFamily::Semibold, 13.0f, "Recent").y)
            << "the caption comes first";
        EXPECT_LT(list->Size.y, 28.0f) << "the empty list takes less than a row";
    }

    PopupHost host;
    const std::string long_name = "/mnt/archive/" + std::string(400, 'x') + "/Ñame with ünïcode ✓ and more";
    std::vector<std::string> history{"*.jpg", long_name, "report ✓.pdf"};
    std::string text = "typed";
    bool chosen = false;
    host.body = [&] { history_popup_body(100, history, text, chosen); };
    host.frames(3);
    ASSERT_NE(host.window, nullptr);
    const float display = ImGui::GetIO().DisplaySize.x;
    EXPECT_GE(host.window->Size.x, 320.0f);
    // Rows start below the "Recent" caption; the list is a child area.
    ImGuiWindow* list = host.window->DC.ChildWindows.empty() ? nullptr : host.window->DC.ChildWindows[0];
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->ContentSize.x, list->Size.x) << "a long history text is shortened, not cut off";
    EXPECT_LE(list->Pos.x + list->Size.x, display);
    const float offset = list->Pos.y - host.content_top.y;
    host.click_row(1, offset);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(text, long_name) << "the whole text, not the shortened label";
}

TEST(HistoryDropDown, ListHeightFollowsTheRoomBelowTheField) {
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) many.push_back("entry " + std::to_string(i));
    struct Case {
        float field_bottom;
        float list_height;
    } cases[] = {
        {100, 320},  // a tall window: at most 320, then it scrolls
        {780, 120},  // a field near the bottom still gets 120
        {576, 200},  // in between: down to 24 points above the bottom (800 high)
    };
    for (const Case& c : cases) {
        PopupHost host;
        std::string text;
        bool chosen = false;
        host.body = [&] { history_popup_body(c.field_bottom, many, text, chosen); };
        host.frames(3);
        ASSERT_NE(host.window, nullptr);
        ASSERT_FALSE(host.window->DC.ChildWindows.empty());
        EXPECT_FLOAT_EQ(host.window->DC.ChildWindows[0]->Size.y, c.list_height) << c.field_bottom;
    }
}

}  // namespace
}  // namespace varnwick
