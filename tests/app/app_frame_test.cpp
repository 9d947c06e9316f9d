/*
 * Runs whole application frames without a real window and checks what the app asks of its window:
 * repaints, titles, raising, hiding, and refusing or requesting a close. Tests put jobs, dialogs
 * and flags straight into the app's state, draw a frame, then read the counters of the fake
 * window. Passing true as the last argument of a frame stands for the user closing the window. The
 * counters add up over a test, so a later expectation is a total and not the result of the last
 * frame alone.
 */
#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>
#include <variant>

#include <imgui_internal.h>

#include "app/app_jobs.hpp"
#include "app/language.hpp"
#include "app/widget_memory.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

using test::FakeWindow;
using test::HeadlessUi;

// A job that has not started yet. It counts as unfinished, which is all the close and repaint
// checks need, and tests push it straight into the job list.
Job queued_job(std::uint64_t id) {
    Job j;
    j.state = JobQueued{};
    j.title = Message::outside("Copying");
    j.kind = CopyJob{{"/a"}, "/b", false};
    j.id = id;
    return j;
}

class AppFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is global and another test may have changed it, while the messages expected
        // below are in English.
        set_language(Language::English);
        app = test::make_test_app();
    }
    HeadlessUi ui;
    std::unique_ptr<App> app;
    FakeWindow window;
};

TEST_F(AppFrameTest, UnfinishedJobsAskForAFrameEvery100Ms) {
    ui.frame(*app, window);
    // Checked before the job is added, because the list of delays keeps what earlier frames asked
    // for.
    EXPECT_TRUE(std::find(window.repaint_delays.begin(), window.repaint_delays.end(), 0.1) ==
                window.repaint_delays.end());
    app->jobs.jobs.push_back(queued_job(1));
    ui.frame(*app, window);
    EXPECT_FALSE(std::find(window.repaint_delays.begin(), window.repaint_delays.end(), 0.1) ==
                 window.repaint_delays.end());
}

TEST_F(AppFrameTest, CloseWithoutWorkGoesThrough) {
    ui.frame(*app, window, true);
    EXPECT_EQ(window.close_cancels, 0);
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(AppFrameTest, CloseWithQueuedJobsAsksTheExitQuestion) {
    app->jobs.jobs.push_back(queued_job(1));
    app->jobs.jobs.push_back(queued_job(2));
    ui.frame(*app, window, true);
    EXPECT_EQ(window.close_cancels, 1);
    EXPECT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    // Both jobs still count: asking the question cancels nothing.
    EXPECT_EQ(unfinished_job_count(*app), 2u);

    // Closing again while the question is open refuses with a notification.
    ui.frame(*app, window, true);
    // One refusal for each of the two attempts.
    EXPECT_EQ(window.close_cancels, 2);
    EXPECT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    EXPECT_EQ(app->toast.message, "Operations are running — close the dialog to exit");
    EXPECT_TRUE(app->toast.is_error);
}

// A dialog whose shared state is missing has nothing to draw: it closes at
// once instead of holding the window modal.
TEST_F(AppFrameTest, DialogsWithoutTheirStateCloseAtOnce) {
    const DialogState stateless[] = {PreviewDialog{}, MultiRenameDialog{}, DuplicatesDialog{}, ConvertImagesDialog{},
                                     UltimateDialog{}};
    for (const DialogState& d : stateless) {
        app->dialog = d;
        ui.frame(*app, window);
        EXPECT_FALSE(dialog_open(app->dialog)) << std::visit([](const auto& v) { return typeid(v).name(); }, d);
    }
}

// The exit question does not replace a dialog that is already open, so what the user has there is
// kept; the close is refused with a notification instead.
TEST_F(AppFrameTest, CloseWithAnotherDialogOpenKeepsThatDialog) {
    app->jobs.jobs.push_back(queued_job(1));
    app->dialog = MessageDialog{"Title", "Text"};
    ui.frame(*app, window, true);
    EXPECT_EQ(window.close_cancels, 1);
    EXPECT_TRUE(std::holds_alternative<MessageDialog>(app->dialog));
    EXPECT_EQ(app->toast.message, "Operations are running — close the dialog to exit");
}

// A job is queued in each case as well, so the text of the notification shows which check
// answered. Had the job check come first, the exit question would have opened in place of the
// dialog whose worker is busy.
TEST_F(AppFrameTest, WorkerVetoesComeFirst) {
    struct Case {
        const char* name;
        DialogState dialog;
        const char* toast;
    };
    const Case cases[] = {
        {"duplicates", DuplicatesDialog{true, {}}, "Wait for the duplicate operation to finish before exiting"},
        {"blank d64",
         [] {
             CreateBlankD64Dialog d;
             d.worker_running = true;
             return d;
         }(),
         "Wait for the D64 image to finish saving"},
    };
    for (const auto& c : cases) {
        app->dialog = c.dialog;
        app->jobs.jobs.push_back(queued_job(7));
        // A new window for each case, so the refusals are counted from zero.
        FakeWindow w;
        ui.frame(*app, w, true);
        EXPECT_EQ(w.close_cancels, 1) << c.name;
        EXPECT_EQ(app->toast.message, c.toast) << c.name;
        // Waiting for a worker is a plain notice, unlike the refusal over running operations,
        // which is shown as an error.
        EXPECT_FALSE(app->toast.is_error) << c.name;
        // Otherwise the jobs of one case would still be queued in the next.
        app->jobs.jobs.clear();
    }
}

// Once the exit is confirmed the close goes through even with a job still in the queue.
TEST_F(AppFrameTest, ExitConfirmedSkipsTheJobCheck) {
    app->jobs.jobs.push_back(queued_job(1));
    app->exit_confirmed = true;
    ui.frame(*app, window, true);
    EXPECT_EQ(window.close_cancels, 0);
}

TEST_F(AppFrameTest, AbortAndExitClosesOnceNoJobIsLeft) {
    app->jobs.jobs.push_back(queued_job(1));
    ui.frame(*app, window, true);
    ASSERT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    // The dialog's answer: cancel everything and wait for the queue.
    cancel_all_jobs(*app);
    app->exit_after_jobs = true;
    app->dialog = std::monostate{};
    // No close is passed here: the app itself finds that no unfinished job is left, confirms the
    // exit and asks the window to close. The frame after it plays the close that follows from that
    // request, and it is let through.
    ui.frame(*app, window);
    EXPECT_TRUE(app->exit_confirmed);
    EXPECT_EQ(window.close_requests, 1);
    ui.frame(*app, window, true);
    EXPECT_EQ(window.close_cancels, 1);  // only the first refusal
}

TEST_F(AppFrameTest, EscapeClosesTheExitQuestionWithoutTouchingTheQueue) {
    app->jobs.jobs.push_back(queued_job(1));
    ui.frame(*app, window, true);
    ASSERT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    // The key stays down until the release below, so that exactly one frame sees it.
    ui.press(ImGuiKey_Escape);
    ui.frame(*app, window);
    ui.release();
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_TRUE(std::holds_alternative<JobQueued>(app->jobs.jobs[0].state));
    // Were this set, the app would exit by itself once the queue had finished, although the user
    // had declined.
    EXPECT_FALSE(app->exit_after_jobs);
}

TEST_F(AppFrameTest, MessageDialogClosesOnEnterAndEscapeInTheSameFrame) {
    for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Escape}) {
        app->dialog = MessageDialog{"Title", "Text"};
        // The dialog gets one frame with no key down; the next frame sees the key and must already
        // close it.
        ui.frame(*app, window);
        EXPECT_TRUE(std::holds_alternative<MessageDialog>(app->dialog));
        ui.press(key);
        ui.frame(*app, window);
        ui.release();
        EXPECT_FALSE(dialog_open(app->dialog)) << key;
    }
}

TEST_F(AppFrameTest, CloseButtonClosesInTheNextFrame) {
    app->dialog = MessageDialog{"Title", "Text"};
    ui.frame(*app, window);
    // What the frame's close button records when it is clicked.
    widget_memory().set(memory_id("dialog-close-requested"), true);
    ui.frame(*app, window);
    EXPECT_FALSE(dialog_open(app->dialog));
    // A stale click is removed even with no dialog open.
    widget_memory().set(memory_id("dialog-close-requested"), true);
    ui.frame(*app, window);
    // The entry is gone, not merely false. A click left in memory would close the next dialog to
    // open.
    EXPECT_EQ(widget_memory().find<bool>(memory_id("dialog-close-requested")), nullptr);
}

TEST_F(AppFrameTest, HandOverShowsTheWindowAndRequestsExit) {
    // An empty path carries no location to open and only brings the window to the front.
    app->inbox->push_path("");
    ui.frame(*app, window);
    EXPECT_EQ(window.raises, 1);
    app->inbox->request_exit();
    ui.frame(*app, window);
    EXPECT_EQ(window.close_requests, 1);
    // Marks the close as a real exit, so that close-to-tray does not turn it into hiding.
    EXPECT_TRUE(app->close_requested);
}

TEST_F(AppFrameTest, HandOverOfAPathWithNulIsRefusedWithANotice) {
    const std::size_t tabs = app->panes[0].tabs.size();
    // The length is given because a plain C string would end at the NUL: 4 bytes of "/tmp", the
    // NUL and 2 bytes of "/x" make 7.
    app->inbox->push_path(std::string("/tmp\0/x", 7));
    ui.frame(*app, window);
    EXPECT_EQ(app->panes[0].tabs.size(), tabs) << "no tab opens";
    EXPECT_EQ(app->toast.message, "A location cannot contain the NUL character");
}

TEST(WindowTitle, NamesStayOnOneLine) {
    // The line feed and the tab become their visible control pictures, U+240A and U+2409, and the
    // byte that is not valid UTF-8 becomes U+FFFD. The expected literal is split before "b"
    // because the compiler would otherwise read that letter as one more hex digit of the escape.
    EXPECT_EQ(window_title_for("/tmp/a\nb\t\xFF"),
              "Varnwick — /tmp/a\xE2\x90\x8A"
              "b\xE2\x90\x89\xEF\xBF\xBD");
}

TEST_F(AppFrameTest, TitleIsSentOnlyWhenItChanges) {
    ui.frame(*app, window);
    ui.frame(*app, window);
    ASSERT_EQ(window.titles.size(), 1u);
    EXPECT_EQ(window.titles[0], "Varnwick — This PC");
    set_language(Language::Russian);
    ui.frame(*app, window);
    // Restored before the assertion, which leaves the test when it fails and would pass Russian on
    // to the tests after it.
    set_language(Language::English);
    ASSERT_EQ(window.titles.size(), 2u);
}

TEST_F(AppFrameTest, ToastStaysItsTimeAndAsksForFrames) {
    show_toast(app->toast, "Copied", false);
    ui.frame(*app, window);
    EXPECT_FALSE(app->toast.empty());
    // The app has to ask for frames itself, or the notification would stay on screen until the
    // next input.
    EXPECT_GT(window.repaints, 0);
    // The app reads its time from the fake window, so the notification runs out without any real
    // waiting.
    window.clock += 2.6;
    ui.frame(*app, window);
    EXPECT_TRUE(app->toast.empty());
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// Sets ctrl and command together, so a shortcut matches whichever of the two flags it looks at.
KeyEvent press_key(Key k, bool ctrl = false) {
    KeyEvent e;
    e.key = e.physical = k;
    e.pressed = true;
    e.mods.ctrl = e.mods.command = ctrl;
    return e;
}

// A shortcut takes two steps: app_raw_input turns the key event into an entry of
// shortcut_commands, and the next frame runs it. Calling only one of the two would change nothing.
TEST_F(AppFrameTest, ShortcutsRunTheirCommandsInTheFrame) {
    InputFrame in;
    add_key_event(in, press_key(Key::J, true));  // Ctrl+J: queue panel
    app_raw_input(*app, in, RawKeyState{}, window);
    ui.frame(*app, window);
    EXPECT_TRUE(app->queue_panel_open);

    InputFrame quit;
    add_key_event(quit, press_key(Key::F10));
    app_raw_input(*app, quit, RawKeyState{}, window);
    ui.frame(*app, window);
    EXPECT_EQ(window.close_requests, 1);
}

TEST_F(AppFrameTest, NoShortcutsWhileADialogIsOpen) {
    app->dialog = MessageDialog{"T", "x"};
    InputFrame in;
    add_key_event(in, press_key(Key::J, true));
    app_raw_input(*app, in, RawKeyState{}, window);
    // Read before any frame is drawn, since a frame would run the commands and empty the list
    // anyway.
    EXPECT_TRUE(app->shortcut_commands.empty());
    // Left for the dialog (held a frame while a new dialog takes the focus).
    EXPECT_EQ(in.events.size() + in.later.size(), 1u);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST_F(AppFrameTest, CloseToTrayHidesOnlyWithTheIconPresent) {
    app->settings.close_to_tray = true;
    app->jobs.jobs.push_back(queued_job(1));
    ui.frame(*app, window, true);  // no tray icon: judged as a real close
    EXPECT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    EXPECT_EQ(window.hides, 0);

    // The question from the first close is removed, so the next close is judged with no dialog
    // open.
    app->dialog = std::monostate{};
    app->tray_icon_present = true;
    ui.frame(*app, window, true);
    EXPECT_EQ(window.hides, 1);
    // Hiding to the tray ends nothing, so the queued job raises no question.
    EXPECT_FALSE(dialog_open(app->dialog));

    // Quit skips the hiding, not the refusal.
    app->close_requested = true;
    ui.frame(*app, window, true);
    EXPECT_EQ(window.hides, 1);
    EXPECT_TRUE(std::holds_alternative<QuitDialog>(app->dialog));
    // The refusal takes the exit request back. Left set, it would make a later click on the
    // window's close button skip the tray as well.
    EXPECT_FALSE(app->close_requested);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// ImGui keeps its windows in display order from back to front, so a higher index is drawn on top.
// A window that does not exist gives -1, which would pass as "below" any other; callers therefore
// check for 0 or more before they compare.
int display_index(const char* name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size; ++i)
        if (std::string(g.Windows[i]->Name) == name) return i;
    return -1;
}

TEST_F(AppFrameTest, DimLiesOverThePanesAndUnderTheDialog) {
    app->dialog = MessageDialog{"Title", "Text"};
    // A few frames for the new windows to appear and take their places in the order.
    for (int i = 0; i < 3; ++i) ui.frame(*app, window);
    ASSERT_TRUE(std::holds_alternative<MessageDialog>(app->dialog));
    const int dim = display_index("modal-dim");
    const int dialog = display_index("message");
    const int pane = display_index("central");
    ASSERT_GE(pane, 0);
    ASSERT_GE(dim, 0);
    ASSERT_GE(dialog, 0);
    EXPECT_LT(pane, dim);
    // Directly beneath the dialog, with no other window between them that would stay bright.
    EXPECT_EQ(dim + 1, dialog);
    // The dim layer has to take the mouse itself, or clicks beside the dialog would reach the
    // panes.
    EXPECT_FALSE(ImGui::FindWindowByName("modal-dim")->Flags & ImGuiWindowFlags_NoMouseInputs);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST_F(AppFrameTest, NotificationButtonRunsItsCommandInTheSameFrame) {
    // Toggling the queue panel serves as the command because its effect is easy to read from the
    // app's state.
    show_toast_with_action(app->toast, "Moved 3 items", false, ToastAction{"Show", Command(CommandId::ToggleQueue)});
    // Let the card appear and settle where its animation puts it.
    for (int i = 0; i < 30; ++i) ui.frame(*app, window);
    ImGuiWindow* card = ImGui::FindWindowByName("toast");
    ASSERT_NE(card, nullptr);
    // The button is the card's last item, at its right end.
    const ImVec2 target(card->Pos.x + card->Size.x - 24, card->Pos.y + card->Size.y * 0.5f);
    ImGuiIO& io = ImGui::GetIO();
    // Hover, press and release each get a frame of their own: an ImGui button fires on the
    // release, and only if the press began on it.
    io.MousePos = target;
    ui.frame(*app, window);
    io.MouseDown[0] = true;
    ui.frame(*app, window);
    io.MouseDown[0] = false;
    ui.frame(*app, window);  // released over the button: the command runs now
    EXPECT_TRUE(app->queue_panel_open);
    EXPECT_TRUE(app->toast.empty());
    // Nothing waits for a later frame, so the command ran in the frame of the release and was not
    // just queued.
    EXPECT_TRUE(app->pending_commands.empty());
}

}  // namespace
}  // namespace varnwick
