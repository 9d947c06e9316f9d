// What the program decides about archives it shows, through the App's own
// classification of places: drops onto archive rows and panes, dragged
// archive files, and whether an opened member is watched for saving back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_jobs.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dnd/drag_drop.hpp"
#include "app/editor/editor_dialog.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {
namespace {

// Starts every job with a channel the test holds and keeps what was started.
class RecordingStarter final : public JobStarter {
public:
    std::vector<JobKind> kinds;
    std::vector<Sender<JobMessage>> senders;
    JobState start(const JobKind& kind, const RepaintNotifier&) override {
        kinds.push_back(kind);
        auto ch = make_channel<JobMessage>();
        senders.push_back(std::move(ch.sender));
        RunningJob r;
        r.receiver = std::move(ch.receiver);
        return r;
    }
};

class PlaceDecisionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        test::private_home();
        std::filesystem::create_directories(dir + "/sub");
        std::filesystem::create_directories(dir + "/src");
        std::ofstream(dir + "/f.txt") << "f";
        std::ofstream(dir + "/src/a.txt") << "a";
        std::ofstream(dir + "/src/GAME.PRG") << "prg";
        // A disk image stored in a ZIP (with a member of its own inside it).
        std::filesystem::create_directories(dir + "/src/x.d64");
        std::ofstream(dir + "/src/x.d64/GAME.PRG") << "prg";
        const std::string zips = "cd '" + dir + "/src' && zip -q ../a.zip a.txt && zip -q ../b.zip a.txt && " +
                                 "zip -q ../c.zip a.txt && zip -q -r ../games.zip x.d64";
        ASSERT_EQ(std::system(zips.c_str()), 0);
        app = test::make_test_app(dir);
        auto s = std::make_unique<RecordingStarter>();
        starter = s.get();
        app->job_starter = std::move(s);
    }
    void TearDown() override { app.reset(); }

    // What the panes of a frame report: the left pane shows `dir` with rows
    // for b.zip, sub and c.zip, each 20 points high.
    void pane_rows() {
        PaneDropReport report;
        report.folder = dir;
        report.list_rect = ImRect(0, 0, 600, 400);
        report.rows = {{ImRect(0, 0, 600, 20), dir + "/b.zip", true},
                       {ImRect(0, 20, 600, 40), dir + "/sub", false},
                       {ImRect(0, 40, 600, 60), dir + "/c.zip", true}};
        app->pane_drops[0] = report;
        app->pane_drops[1].reset();
    }
    // Opens an archive as a pane would (the disk is read on a worker).
    void open_archive(const std::string& path) { app->services.files->split_archive_location(path, SplitProbe::Disk); }
    // What a drop of `paths` at the row height `y` would do.
    DropOperation operation_at(const std::vector<std::string>& paths, float y, bool shift) {
        pane_rows();
        const auto target = drop_target_at(*app, ImVec2(10, y), paths);
        if (!target || !target->allowed) return DropOperation::Refused;
        return drop_operation(paths, target->place, shift, false, app->place_of);
    }
    // Drops `paths` at the row height `y`; the frame starts the queued job.
    const JobKind* drop(std::vector<std::string> paths, float y, bool shift) {
        pane_rows();
        const auto target = drop_target_at(*app, ImVec2(10, y), paths);
        if (!target || !target->allowed) return nullptr;
        enqueue_drop(*app, std::move(paths), target->place, false, shift);
        ui.frame(*app, window);
        EXPECT_TRUE(app->toast.message.empty()) << app->toast.message;
        return starter->kinds.empty() ? nullptr : &starter->kinds.back();
    }

    test::TempFolder scratch{"places"};
    std::string dir = scratch.path();
    test::HeadlessUi ui;
    test::FakeWindow window;
    std::unique_ptr<App> app;
    RecordingStarter* starter = nullptr;
};

TEST_F(PlaceDecisionsTest, ADropOnAnArchiveRowNeverOpenedAddsToIt) {
    const JobKind* job = drop({dir + "/f.txt"}, 10, false);
    ASSERT_NE(job, nullptr);
    const auto* add = std::get_if<AddToArchiveJob>(job);
    ASSERT_NE(add, nullptr) << word(job_describe(*job));
    EXPECT_EQ(add->destination, dir + "/b.zip");
}

TEST_F(PlaceDecisionsTest, AnOpenedArchiveIsDraggedAsAFile) {
    open_archive(dir + "/a.zip");
    open_archive(dir + "/c.zip");
    // Shift moves it like any file; it is no member to be extracted.
    EXPECT_EQ(operation_at({dir + "/a.zip"}, 30, true), DropOperation::Move);
    // Onto an archive that can be edited: it is added, as any local file.
    const JobKind* added = drop({dir + "/a.zip"}, 50, false);
    ASSERT_NE(added, nullptr);
    const auto* add = std::get_if<AddToArchiveJob>(added);
    ASSERT_NE(add, nullptr) << word(job_describe(*added));
    EXPECT_EQ(add->sources, std::vector<std::string>{dir + "/a.zip"});
    EXPECT_EQ(add->destination, dir + "/c.zip");
}

TEST_F(PlaceDecisionsTest, MembersAreCopiedAndTakeNoDrops) {
    open_archive(dir + "/a.zip/a.txt");
    // Out of an archive a member is always extracted, whatever the keys.
    EXPECT_EQ(operation_at({dir + "/a.zip/a.txt"}, 30, true), DropOperation::Copy);
    // A member into another archive: extract it first.
    EXPECT_EQ(operation_at({dir + "/a.zip/a.txt"}, 50, false), DropOperation::Refused);
}

TEST_F(PlaceDecisionsTest, AMemberOfADiskImageInAZipIsNeverOfferedForSaving) {
    open_archive(dir + "/games.zip/x.d64/GAME.PRG");
    const std::string member = dir + "/games.zip/x.d64/GAME.PRG";
    open_file(*app, member, "GAME.PRG", window.now());
    ASSERT_EQ(app->pending_opens.size(), 1u);
    ui.frame(*app, window);
    ASSERT_EQ(starter->senders.size(), 1u);
    // No copy is written: opening it plainly fails and starts no program.
    starter->senders[0].send(JobFinishedMessage{Message::outside("Copied: 1 item"), {}});
    starter->senders[0].reset();
    ui.frame(*app, window);
    EXPECT_TRUE(app->pending_opens.empty());
    EXPECT_TRUE(app->archive_edits.empty()) << "a save back into the image was offered";
    EXPECT_EQ(app->toast.message.rfind("Failed to open “GAME.PRG”: ", 0), 0u) << app->toast.message;
    // The built-in editor refuses it with the same answer.
    const auto opened = editor_open_file(member);
    const auto* refusal = std::get_if<EditorRefusal>(&opened);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text, "Files inside RAR archives and disk images cannot be edited");
}

TEST_F(PlaceDecisionsTest, AMemberOfAZipIsStillWatched) {
    open_archive(dir + "/a.zip/a.txt");
    open_file(*app, dir + "/a.zip/a.txt", "a.txt", window.now());
    ASSERT_EQ(app->pending_opens.size(), 1u);
    EXPECT_TRUE(app->pending_opens.front().from_editable_archive);
}

}  // namespace
}  // namespace varnwick
