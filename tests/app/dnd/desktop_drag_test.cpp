// Files dropped on the window by other programs, and a pane's drag leaving
// the window, through the frame the program runs.
#include "app/dnd/drag_drop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../app_test_support.hpp"
#include "../panes_imgui_harness.hpp"
#include "app/input/input_frame.hpp"

namespace varnwick {
namespace {

using testing::ImGuiHarness;

// Both panes show `path`: "..", "sub", "a.txt". The left list runs from the
// 68-point sidebar to x = 733.5, the right from 734.5.
constexpr float kRow0 = 30 + 88 + 34 + 14;
// Both x values lie 150 points inside a list: 68 + 150 = 218 on the left, 734.5 + 150 = 884.5 on
// the right, which drop() cuts to 884.
constexpr float kLeftX = 68 + 150;
constexpr float kRightX = 734.5f + 150;

// An app on a temporary folder with the desktop replaced by plain fields: a test sets what the
// hooks will answer, runs frames, then reads drags_out and the job list. The hooks and info keep
// pointers into the fixture, so it must stay where it was built.
struct DropFixture {
    test::TempFolder folder{"desktop-drag"};
    std::string path = folder.path();
    std::string outside = path + "/outside";
    ImGuiHarness h;
    std::unique_ptr<App> app;
    test::FakeWindow window;
    InputFrame input;
    FrameInfo info;
    // Empty until a test sets it; the tests that drag to the window's edge leave it so, and the
    // app then has only the harness's mouse to go by.
    std::optional<platform::X11Pointer> pointer;
    std::vector<std::pair<std::vector<std::string>, bool>> drags_out;
    // Returned by the drag_out hook at the moment of the call, so a test that wants another ending
    // sets it before dragging.
    Result<platform::XdndDragEnd> drag_end = platform::XdndDragEnd{};

    DropFixture() {
        test::private_home();
        std::filesystem::create_directories(path + "/shown/sub");
        std::filesystem::create_directories(outside);
        std::ofstream(path + "/shown/a.txt") << "a";
        std::ofstream(outside + "/x.txt") << "x";
        h.set_host_window(false);
        app = test::make_test_app(path + "/shown");
        app->desktop_drag.pointer = [this] { return pointer; };
        app->desktop_drag.drag_out = [this](const std::vector<std::string>& paths, bool move) {
            drags_out.emplace_back(paths, move);
            return drag_end;
        };
        info.width = 1400;
        info.height = 860;
        info.input = &input;
        // One frame runs here so that the panes have been laid out before a test presses or drops.
        frame();
    }
    void frame() {
        h.frame([&] { app_update(*app, window, info); });
        // Cleared only after the update, which reads the events through info.input.
        input.clear_events();
    }
    // Position and modifier keys reach the app through the pointer hook, the paths through the
    // input, so both are set before the frame runs.
    void drop(std::vector<std::string> paths, float x, float y, bool shift = false, bool ctrl = false) {
        pointer = platform::X11Pointer{static_cast<int>(x), static_cast<int>(y), shift, ctrl, false, false};
        input.dropped = std::move(paths);
        frame();
    }
    // The newest job, or null when nothing was queued. It points into the app's own list, so read
    // it before running further frames.
    const Job* last_job() const { return app->jobs.jobs.empty() ? nullptr : &app->jobs.jobs.back(); }
};

// Rows are 28 points apart from kRow0 = 166, so y = 194 is "sub" and y = 222 is "a.txt"; y = 600
// lies below the last row.
TEST(DesktopDrop, TargetAndKeysDecideWhatIsQueued) {
    enum class Kind { Copy, Move, None };
    struct Case {
        const char* what;
        float x, y;
        bool shift, ctrl;
        Kind kind;
        std::string into;  // under the fixture's folder
        unsigned active;
    } cases[] = {
        {"empty part of the right pane", kRightX, 600, false, false, Kind::Copy, "/shown", 1},
        {"Shift moves", kRightX, 600, true, false, Kind::Move, "/shown", 1},
        {"Shift+Ctrl copies", kLeftX, 600, true, true, Kind::Copy, "/shown", 0},
        {"a folder row takes it", kLeftX, kRow0 + 28, false, false, Kind::Copy, "/shown/sub", 0},
        {"a file row is no target: the pane's folder", kLeftX, kRow0 + 2 * 28, false, false, Kind::Copy, "/shown", 0},
        {"the sidebar is no target", 30, 600, false, false, Kind::None, "", 0},
    };
    for (const auto& c : cases) {
        DropFixture f;
        // The other pane is made active first, so the check at the end proves that the drop
        // switched sides: a drop expected to end on side 1 starts from side 0.
        f.app->active_side = c.active == 0 ? 1 : 0;
        f.drop({f.outside + "/x.txt"}, c.x, c.y, c.shift, c.ctrl);
        const Job* job = f.last_job();
        if (c.kind == Kind::None) {
            EXPECT_EQ(job, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(job, nullptr) << c.what;
        const auto* copy = std::get_if<CopyJob>(&job->kind);
        const auto* move = std::get_if<MoveJob>(&job->kind);
        // get_if gives null for the other job type, so this check also guards the use of move
        // below.
        ASSERT_TRUE(c.kind == Kind::Copy ? copy != nullptr : move != nullptr) << c.what;
        const auto& sources = copy ? copy->sources : move->sources;
        const auto& destination = copy ? copy->destination : move->destination;
        EXPECT_EQ(sources, std::vector<std::string>{f.outside + "/x.txt"}) << c.what;
        EXPECT_EQ(destination, f.path + c.into) << c.what;
        EXPECT_EQ(f.app->active_side, c.active) << c.what;
    }
}

// One fixture takes all three drops, so a job queued by an earlier one would still show in the
// later checks.
TEST(DesktopDrop, RefusedDropsQueueNothing) {
    DropFixture f;
    // Files that already lie in the folder shown.
    f.drop({f.path + "/shown/a.txt"}, kRightX, 600);
    EXPECT_EQ(f.last_job(), nullptr);
    // A folder onto a pane showing it.
    f.drop({f.path + "/shown"}, kRightX, 600);
    EXPECT_EQ(f.last_job(), nullptr);
    // With a dialog open the drop is refused with a message.
    f.app->dialog = AboutDialog{};
    f.drop({f.outside + "/x.txt"}, kRightX, 600);
    EXPECT_EQ(f.last_job(), nullptr);
    EXPECT_EQ(f.app->toast.message, "Close the dialog to transfer files");
    EXPECT_TRUE(f.app->toast.is_error);
}

TEST(DesktopDrop, NamesThatAreNotUtf8TravelAsTheirBytes) {
    DropFixture f;
    // The bytes FF and FE occur in no UTF-8 text. No file of this name is created: the test is
    // about the path reaching the job unchanged and in its place.
    const std::string odd = f.outside + "/\xff\xfe odd";
    f.drop({odd, f.outside + "/x.txt"}, kRightX, 600);
    const Job* job = f.last_job();
    ASSERT_NE(job, nullptr);
    const auto* copy = std::get_if<CopyJob>(&job->kind);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sources, (std::vector<std::string>{odd, f.outside + "/x.txt"}));
}

// Pressing on the name a.txt in the left pane and moving; the button stays down.
void start_pane_drag(DropFixture& f, float to_x, float to_y) {
    // x = 128, y = 222 is the third row. A frame runs before the press, so the list has already
    // seen the pointer over the name.
    const float x = 68 + 60, y = kRow0 + 2 * 28;
    f.h.move(x, y);
    f.frame();
    f.h.button(0, true);
    f.frame();
    // The last step lands exactly on the target. Towards x = 1397 the pointer passes 445.25, 762.5
    // and 1079.75, so only the fourth frame is near the edge at 1400.
    for (int i = 1; i <= 4; ++i) {
        f.h.move(x + (to_x - x) * i / 4, y + (to_y - y) * i / 4);
        f.frame();
    }
}

TEST(DragOut, LeavingThroughTheEdgeHandsTheDragToTheDesktop) {
    DropFixture f;
    start_pane_drag(f, 1397, 400);
    ASSERT_EQ(f.drags_out.size(), 1u);
    EXPECT_EQ(f.drags_out[0].first, std::vector<std::string>{f.path + "/shown/a.txt"});
    EXPECT_FALSE(f.app->internal_drag);
    EXPECT_EQ(f.last_job(), nullptr);
    // The release after the hand-over must not start a second drag.
    f.h.button(0, false);
    f.frame();
    EXPECT_EQ(f.drags_out.size(), 1u);
}

TEST(DragOut, AnotherProgramsWindowOverOursTakesTheDrag) {
    DropFixture f;
    // This point is well inside the 1400 by 860 window, so the edge cannot be the reason here; the
    // last two flags, false in drop(), make the difference. The hook answers the same in each
    // frame, yet one hand-over is expected.
    f.pointer = platform::X11Pointer{900, 400, false, false, true, true};
    start_pane_drag(f, 900, 400);
    EXPECT_EQ(f.drags_out.size(), 1u);
}

TEST(DragOut, ReleasedOverOurOwnWindowIsADropThere) {
    DropFixture f;
    platform::XdndDragEnd end;
    end.kind = platform::XdndDragEnd::Kind::OverOwnWindow;
    // The drop happens at this release point, not at the harness's mouse, which ends at x = 2.
    // (884, 194) is the "sub" row of the right pane, and Shift makes it a move.
    end.release =
        platform::X11Pointer{static_cast<int>(kRightX), static_cast<int>(kRow0 + 28), true, false, false, false};
    f.drag_end = end;
    start_pane_drag(f, 2, 400);
    ASSERT_EQ(f.drags_out.size(), 1u);
    const Job* job = f.last_job();
    ASSERT_NE(job, nullptr);
    const auto* move = std::get_if<MoveJob>(&job->kind);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->destination, f.path + "/shown/sub");
    // The drag started in the left pane, which stays active.
    EXPECT_EQ(f.app->active_side, 0u);
}

TEST(DragOut, ServerFilesStayInside) {
    DropFixture f;
    // The drag is put in place directly, so no server is needed. At x = 1398 it would leave the
    // window; instead it ends with a plain message.
    f.app->internal_drag = DragOutRequest{{"ftp://example.org/pub/a.txt"}, 0, false};
    f.h.move(1398, 400);
    f.h.button(0, true);
    f.frame();
    EXPECT_TRUE(f.drags_out.empty());
    EXPECT_FALSE(f.app->internal_drag);
    EXPECT_EQ(f.app->toast.message, "Copy server files to a local disk first (F5)");
    EXPECT_FALSE(f.app->toast.is_error);
}

}  // namespace
}  // namespace varnwick
