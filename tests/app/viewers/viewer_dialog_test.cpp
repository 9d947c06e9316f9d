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
#include "domain/keys.hpp"
#include "domain/language.hpp"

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
    void TearDown() override { app.reset(); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    PreviewJob* job() {
        auto* d = std::get_if<PreviewDialog>(&app->dialog);
        return d ? d->job.get() : nullptr;
    }

    // Frames until the load has answered.
    void load() {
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
    write("code.prg", std::string("\x01\x08\xA9\x00\x60", 5));
    write("broken.txt", std::string("text\0with a NUL", 15));

    struct Case {
        std::string name;
        bool text, bytes, picture, error;
        std::string info_start;
    };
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
    EXPECT_EQ(live_picture_textures(), 0);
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
    const CancelFlag flag = job()->cancel;
    app->dialog = std::monostate{};
    EXPECT_TRUE(flag.is_cancelled());
}

TEST_F(ViewerDialogTest, PhotoZoomStepsStopAtTheirLimitsAndFitNeverEnlarges) {
    PreviewJob j;
    EXPECT_FLOAT_EQ(photo_scale(j, 800, 600, 1200, 900), 1.0f);
    EXPECT_FLOAT_EQ(photo_scale(j, 2400, 600, 1200, 900), 0.5f);
    photo_zoom_in(j);
    EXPECT_FALSE(j.fit);
    EXPECT_FLOAT_EQ(photo_scale(j, 800, 600, 1200, 900), 1.25f);
    j.zoom = 1.0f;
    for (int i = 0; i < 10; ++i) photo_zoom_out(j);
    EXPECT_NEAR(j.zoom, 0.107f, 0.001f);
    photo_zoom_out(j);
    EXPECT_FLOAT_EQ(j.zoom, 0.1f);
    j.zoom = 1.0f;
    for (int i = 0; i < 7; ++i) photo_zoom_in(j);
    EXPECT_FLOAT_EQ(j.zoom, 4.0f);
}

TEST_F(ViewerDialogTest, AWorkerGoneWithoutAnswerIsInterrupted) {
    PreviewJob j;
    auto channel = make_channel<PreviewMessage>();
    j.results = std::move(channel.receiver);
    j.loading = true;
    channel.sender = {};
    EXPECT_FALSE(preview_poll(j));
    EXPECT_EQ(j.error, "Preview was interrupted");
}

}  // namespace
}  // namespace varnwick
