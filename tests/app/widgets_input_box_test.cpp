/*
 * Tests the text field with its list of recent entries: first the rules for recording an entry,
 * then the field itself through real clicks and keys. The fixture keeps the text and history that
 * input_box() works on, and the tests draw it again and again under one id. Input is queued first
 * and takes effect in the draws that follow, so a step is often followed by two or three of them.
 * Click positions are computed from the box's fixed layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/widgets/buttons.hpp"
#include "app/widgets/input_box.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using testing::Gui;

// An entry that is already there moves instead of being doubled: "  *.txt \t" is trimmed to
// "*.txt", found second in the list and put first. The comparison is exact, so "*.TXT" is a new
// entry.
TEST(RecentText, RecordingRules) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::string text;
        std::vector<std::string> after;
    } cases[] = {
        {"trimmed and moved to the front", {"a", "*.txt", "b"}, "  *.txt \t", {"*.txt", "a", "b"}},
        {"letter case makes a separate entry", {"*.txt"}, "*.TXT", {"*.TXT", "*.txt"}},
        {"white space only changes nothing", {"a"}, " \t\n", {"a"}},
        {"the empty text changes nothing", {"a"}, "", {"a"}},
        {"Unicode spaces are trimmed", {}, "\xC2\xA0имя\xE3\x80\x80", {"имя"}},
        {"inner spaces stay", {}, " a  b ", {"a  b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list = c.before;
        push_recent_text(list, c.text);
        EXPECT_EQ(list, c.after) << c.what;
    }
}

TEST(RecentText, NeverMoreThanFifteen) {
    std::vector<std::string> list;
    // v1 to v15 fill the list; v16 goes to the front and pushes v1 out, which leaves v2 last.
    for (int i = 1; i <= 16; ++i) push_recent_text(list, "v" + std::to_string(i));
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list.front(), "v16");
    EXPECT_EQ(list.back(), "v2") << "the oldest is dropped";
}

class InputBoxTest : public ::testing::Test {
protected:
    std::string text = "typed";
    std::vector<std::string> history{"first", "second", "third", "fourth"};
    Gui gui;

    // Without history the box gets an empty span, the case in which its icon is no button.
    void draw(bool with_history = true) {
        gui.frame([&] {
            input_box("find-mask", text, "Name", IconKind::Search, FontFamily::Proportional, 14,
                      with_history ? std::span<const std::string>(history) : std::span<const std::string>());
        });
    }
    // Asks before the box is drawn, so the answer is the state the earlier frames left. The call
    // runs a frame itself and so also takes in any queued input.
    bool list_open() {
        bool open = false;
        gui.frame([&] {
            open = ImGui::IsPopupOpen(input_box_history_id("find-mask"), ImGuiPopupFlags_None);
            input_box("find-mask", text, "Name", IconKind::Search, FontFamily::Proportional, 14, history);
        });
        return open;
    }
    // The box starts at the host window's padding (8, 8); the icon area 8 in and 3 down.
    void click_button() { gui.click(8 + 8 + 15, 8 + 3 + 13); }
    // Finds the scrolling part of the list, a child window whose parent is a popup. The toolkit
    // keeps windows of earlier frames, so Active is needed to leave out a list that has closed.
    // Null when no list is shown.
    ImGuiWindow* list_window() {
        for (ImGuiWindow* w : gui.context()->Windows) {
            if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow &&
                (w->ParentWindow->Flags & ImGuiWindowFlags_Popup) && w->Active) {
                return w;
            }
        }
        return nullptr;
    }
};

TEST_F(InputBoxTest, RecentButtonOpensAndPickingReplacesTheText) {
    draw();
    EXPECT_FALSE(list_open());
    click_button();
    // Press and release were queued together, but the toolkit handles the release a frame after
    // the press, so one draw would not complete the click.
    draw();
    draw();
    ASSERT_TRUE(list_open());
    ImGuiWindow* list = list_window();
    ASSERT_NE(list, nullptr);
    // Rows are 28 high: 2 × 28 + 14 = 70 is the middle of the third row, "third".
    gui.click(list->Pos.x + 40, list->Pos.y + 28 * 2 + 14);
    draw();
    draw();
    draw();
    EXPECT_EQ(text, "third");
    EXPECT_FALSE(list_open()) << "a pick closes the list";
    EXPECT_EQ(history, (std::vector<std::string>{"first", "second", "third", "fourth"})) << "picking keeps the order";
}

TEST_F(InputBoxTest, SecondClickOrEscapeCloses) {
    draw();
    click_button();
    draw();
    draw();
    ASSERT_TRUE(list_open());
    // This click falls outside the open popup but on its own button. It must leave the list
    // closed, not close it and open it again at once.
    click_button();
    draw();
    draw();
    draw();
    EXPECT_FALSE(list_open()) << "a second click on the button";
    click_button();
    draw();
    draw();
    ASSERT_TRUE(list_open());
    gui.key(Key::Escape);
    draw();
    draw();
    EXPECT_FALSE(list_open()) << "Escape";
}

TEST_F(InputBoxTest, WithoutHistoryTheIconTakesNoClicks) {
    draw(false);
    click_button();
    draw(false);
    draw(false);
    // Starts as true, so the check below passes only if the toolkit really answered that the popup
    // is closed.
    bool open = true;
    gui.frame([&] { open = ImGui::IsPopupOpen(input_box_history_id("find-mask"), ImGuiPopupFlags_None); });
    EXPECT_FALSE(open);
    // The text edit begins right after the 22-wide icon area.
    gui.click(8 + 8 + 22 + 2 + 20, 8 + 16);
    draw(false);
    draw(false);
    ImGuiID active = 0, field = 0;
    // Both ids are read inside a frame, when the host window is current, and after the draws above
    // have handled the click.
    gui.frame([&] {
        active = gui.context()->ActiveId;
        field = input_box_field_id("find-mask");
    });
    EXPECT_EQ(active, field) << "a click just right of the icon edits the text";
}

TEST_F(InputBoxTest, FocusColoursTheBorderAndTypingEdits) {
    // Looks only at vertices that input_box() added, from the count before the call onward. The
    // colour must match with its alpha, and one such vertex is enough.
    auto border_is_accent = [&] {
        bool accent_seen = false;
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            input_box("find-mask", text, "Name", IconKind::Search, FontFamily::Proportional, 14, history);
            for (int i = before; i < dl->VtxBuffer.Size; ++i) {
                if (from_imu32(dl->VtxBuffer[i].col) == accent()) accent_seen = true;
            }
        });
        return accent_seen;
    };
    EXPECT_FALSE(border_is_accent());
    gui.click(200, 8 + 16);
    draw();
    draw();
    EXPECT_TRUE(border_is_accent());
    // End puts the cursor behind "typed" wherever the click had set it, so the "!" is appended.
    gui.key(Key::End);
    gui.type("!");
    draw();
    draw();
    EXPECT_EQ(text, "typed!");
    gui.key(Key::Enter);
    draw();
    draw();
    // The text stays as typed; losing the accent is the sign that the field is no longer active.
    EXPECT_FALSE(border_is_accent()) << "Enter ends editing";
}

// The four bytes F0 9F 98 80 are one character, U+1F600. The text must come back byte for byte
// after focusing, typing and deleting, and one Backspace must remove the "x" alone.
TEST_F(InputBoxTest, TextWithCharactersAboveTheFirstPlaneEditsExactly) {
    text = "photo \xF0\x9F\x98\x80.jpg";
    const std::string before = text;
    draw();
    gui.click(200, 8 + 16);
    draw();
    draw();
    EXPECT_EQ(text, before) << "focusing the field changes nothing";
    gui.key(Key::End);
    draw();
    gui.type("x");
    draw();
    EXPECT_EQ(text, before + "x");
    gui.key(Key::Backspace);
    draw();
    EXPECT_EQ(text, before);
}

TEST_F(InputBoxTest, TrailingControlsStandRightToLeft) {
    Response first, second;
    auto body = [&] {
        input_box("find-mask", text, "Name", IconKind::Search, FontFamily::Proportional, 14, history,
                  [&](RightToLeftRow& row) {
                      row.add([&] { first = toggle_chip(".*", false, "regex"); });
                      row.add([&] { second = toggle_chip("Aa", true, "case"); });
                  });
    };
    // The responses keep the values of the last of three frames, when the layout has settled.
    gui.frames(3, body);
    const float box_right = 1280 - 8;
    // The control added first stands rightmost: 1272 - 6 = 1266 is its right edge. The next one
    // ends 2 to the left of it.
    EXPECT_NEAR(first.max.x, box_right - 6, 0.5);
    EXPECT_NEAR(second.max.x, first.min.x - 2, 0.5);
}

}  // namespace
}  // namespace varnwick
