/*
 * Drives the file viewer without a screen, from opening a file to the dialog going away. A test
 * writes a file into a scratch folder, opens it and runs frames until the load has put text,
 * bytes, a picture or an error into the PreviewJob held by the dialog. The job is reached through
 * the dialog slot, so a pointer to it must not be kept once the dialog closes. The zoom steps and
 * the worker that ends without answering are tested on a bare PreviewJob, with no dialog.
 */
#include "app/viewers/viewer_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../app_test_support.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/widget_memory.hpp"
#include "domain/keys.hpp"
#include "imgui_internal.h"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class ViewerDialogTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        app = test::make_test_app(dir);
    }
    // The app is not a member of this class, so without the reset it would outlive the scratch
    // folder declared below.
    void TearDown() override { app.reset(); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // Binary mode keeps the bytes and line ends exact, as the tests check sizes. The temporary
        // stream closes at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Null when the slot holds no preview, which is why the loops test job() before reading from
    // it.
    PreviewJob* job() {
        auto* d = std::get_if<PreviewDialog>(&app->dialog);
        return d ? d->job.get() : nullptr;
    }

    // Frames until the load has answered.
    void load() {
        // Waits at most 400 rounds of 5 ms, about two seconds. A dialog that closes meanwhile ends
        // the loop early and fails the first assertion below.
        for (int i = 0; i < 400 && job() && job()->loading; ++i) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(job(), nullptr);
        ASSERT_FALSE(job()->loading);
        frames(1);
    }

    test::TempFolder scratch_{"viewer"};
    std::string dir;
};

TEST_F(ViewerDialogTest, EachKindOfFileArrivesInItsBodyAndF3Closes) {
    const std::string d64 = dir + "/disk.d64";
    const std::string payload = write("payload.prg", "payload");
    ASSERT_EQ(std::system(
                  ("cc1541 -n 'VIEW DISK' -i V1 -f HELLO -w '" + payload + "' '" + d64 + "' >/dev/null 2>&1").c_str()),
              0);
    ASSERT_EQ(std::system(("convert -size 64x48 xc:red '" + dir + "/red.jpg'").c_str()), 0);
    write("notes.txt", "first line\nsecond line\n");
    // The explicit length keeps the NUL, where a plain literal would end. The first two bytes, 01
    // 08, are the load address with the low byte first, hence $0801 in the expected info.
    write("code.prg", std::string("\x01\x08\xA9\x00\x60", 5));
    // 4 + 1 + 10 = 15 bytes, so the NUL and the words after it reach the file. The NUL makes this
    // .txt an error instead of text.
    write("broken.txt", std::string("text\0with a NUL", 15));

    struct Case {
        std::string name;
        bool text, bytes, picture, error;
        std::string info_start;
    };
    // At most one of the four flags is set per row, so a load that fills two bodies fails.
    // missing.txt is never written and stands for a file that cannot be opened.
    const Case cases[] = {
        {"notes.txt", true, false, false, false, "23 B · text"},
        {"code.prg", false, true, false, false, "5 B · Load address $0801"},
        {"red.jpg", false, false, true, false, "64 × 48 · "},
        {"disk.d64", true, false, false, false, "D64 · 35 tracks"},
        {"broken.txt", false, false, false, true, ""},
        {"missing.txt", false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_viewer(*app, dir + "/" + c.name);
        load();
        PreviewJob& j = *job();
        EXPECT_EQ(j.text.has_value(), c.text);
        EXPECT_EQ(j.bytes.has_value(), c.bytes);
        EXPECT_EQ(static_cast<bool>(j.texture), c.picture);
        EXPECT_EQ(j.error.has_value(), c.error);
        EXPECT_TRUE(j.info.starts_with(c.info_start)) << j.info;
        // Several frames with the content drawn, then F3 closes.
        frames(3);
        key(Key::F3);
        EXPECT_FALSE(dialog_open(app->dialog));
    }
    // The red.jpg round created a texture; closing its dialog must have released it.
    EXPECT_EQ(live_picture_textures(), 0);
}

// The main loop sleeps until something wakes it: a repaint now or later, a
// frame asked for by a widget, or a worker's notifier. A large picture
// arriving while nobody touches the mouse must still get the frames in which
// the dialog grows around it, its Close button included.
TEST_F(ViewerDialogTest, APictureThatArrivesWithoutInputGetsTheFramesThatSizeTheDialog) {
    const std::string picture = dir + "/large.png";
    ASSERT_EQ(std::system(("convert -size 3000x2000 gradient:red-blue '" + picture + "'").c_str()), 0);
    int notified = 0;
    app->repaint.attach([&] { ++notified; });
    // Frames of a fifth of a second: the opening animation is over before the
    // picture can arrive, so that it asks for no frames of its own.
    ImGui::GetIO().DeltaTime = 0.2f;
    open_viewer(*app, picture);
    bool asleep = false;
    for (int i = 0; i < 2000 && !asleep; ++i) {
        // The wake sources are noted before the frame and compared after it, so a wake counts for
        // the frame that caused it.
        const int repaints = window.repaints;
        const std::size_t delays = window.repaint_delays.size();
        const int woken = notified;
        frames(1);
        // take_frame_request() stands first so that it runs every round. Behind another condition
        // that is already true it would be skipped, and its request would count for the next
        // frame.
        const bool wake = take_frame_request() || window.repaints != repaints ||
                          window.repaint_delays.size() != delays || notified != woken;
        // A quiet frame during the load is not sleep yet, since the worker's answer is still to
        // come.
        asleep = !wake && job() && !job()->loading;
        if (job() && job()->loading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The hook captures a local counter by reference, while the app lives on until TearDown, so it
    // is removed before the test body ends.
    app->repaint.unhook();
    ASSERT_TRUE(asleep) << "the loop never went to sleep";
    ASSERT_NE(job(), nullptr);
    ASSERT_TRUE(static_cast<bool>(job()->texture));
    ImGuiWindow* viewer = ImGui::FindWindowByName("viewer");
    ASSERT_NE(viewer, nullptr);
    // The size the toolkit would give the window next. If it differs from the present height, the
    // loop fell asleep one or more frames too early.
    const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(viewer);
    EXPECT_NEAR(viewer->SizeFull.y, fit.y, 1.0f) << "the dialog sleeps at the height it had while loading";
    EXPECT_GT(viewer->SizeFull.y, 0.58f * 860) << "the picture's area and the Close button below it";
}

TEST_F(ViewerDialogTest, F10AndEscapeCloseAndAClosedLoadIsCancelled) {
    const std::string path = write("a.txt", "hello");
    open_viewer(*app, path);
    load();
    key(Key::F10);
    EXPECT_FALSE(dialog_open(app->dialog));
    open_viewer(*app, path);
    load();
    key(ImGuiKey_Escape);
    EXPECT_FALSE(dialog_open(app->dialog));
    open_viewer(*app, path);
    // The flag is copied out first because the job goes away with the dialog; the copy still sees
    // the cancellation.
    const CancelFlag flag = job()->cancel;
    app->dialog = std::monostate{};
    EXPECT_TRUE(flag.is_cancelled());
}

TEST_F(ViewerDialogTest, PhotoZoomStepsStopAtTheirLimitsAndFitNeverEnlarges) {
    PreviewJob j;
    // Fitting 800 × 600 into 1200 × 900 would give 1.5, which is held at 1. For 2400 × 600 the
    // width decides: 1200 / 2400 = 0.5.
    EXPECT_FLOAT_EQ(photo_scale(j, 800, 600, 1200, 900), 1.0f);
    EXPECT_FLOAT_EQ(photo_scale(j, 2400, 600, 1200, 900), 0.5f);
    photo_zoom_in(j);
    EXPECT_FALSE(j.fit);
    EXPECT_FLOAT_EQ(photo_scale(j, 800, 600, 1200, 900), 1.25f);
    j.zoom = 1.0f;
    for (int i = 0; i < 10; ++i) photo_zoom_out(j);
    // A step out divides by 1.25, so ten steps give 0.8^10 = 0.107. The eleventh would give 0.086
    // and stops at 0.1.
    EXPECT_NEAR(j.zoom, 0.107f, 0.001f);
    photo_zoom_out(j);
    EXPECT_FLOAT_EQ(j.zoom, 0.1f);
    j.zoom = 1.0f;
    // Six steps reach 1.25^6 = 3.81; the seventh would reach 4.77 and stops at 4.
    for (int i = 0; i < 7; ++i) photo_zoom_in(j);
    EXPECT_FLOAT_EQ(j.zoom, 4.0f);
}

TEST_F(ViewerDialogTest, AWorkerGoneWithoutAnswerIsInterrupted) {
    PreviewJob j;
    auto channel = make_channel<PreviewMessage>();
    j.results = std::move(channel.receiver);
    j.loading = true;
    // Replacing the sender destroys it, which closes the channel with no message in it, as when a
    // worker dies.
    channel.sender = {};
    EXPECT_FALSE(preview_poll(j));
    EXPECT_EQ(j.error, "Preview was interrupted");
}

}  // namespace
}  // namespace varnwick
