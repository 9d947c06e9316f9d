/*
 * Runs the app's job queue frame by frame without a real worker: the fixture installs a starter
 * that leaves the sending end of each job's channel with the test. A test queues a job, runs a
 * frame so that it starts, sends the finishing message itself and runs further frames. It then
 * reads the result from the toast, the undo state, the quick view cache or the pending opens.
 * Started jobs are numbered from 0 within a test, and finish takes that number.
 */
#include "app/app_jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/language.hpp"
#include "app/quickview/quick_view.hpp"
#include "app_test_support.hpp"
#include "domain/remote.hpp"
#include "domain/texts.hpp"
#include "support/language_guard.hpp"

namespace varnwick {
namespace {

using test::FakeWindow;
using test::HeadlessUi;

// Starts every job with a channel the test holds, so it decides the outcome.
class ScriptedStarter final : public JobStarter {
public:
    // One sender per started job, in starting order. Only start adds to it, so its size also tells
    // how many jobs have been started.
    std::vector<Sender<JobMessage>> senders;
    // Begins no thread: it keeps the sender and returns a running job that holds just the
    // receiver. The job kind plays no part, so no message arrives until the test sends one.
    JobState start(const JobKind&, const RepaintNotifier&) override {
        auto ch = make_channel<JobMessage>();
        senders.push_back(std::move(ch.sender));
        RunningJob r;
        r.receiver = std::move(ch.receiver);
        return r;
    }
};

class AppJobsTest : public ::testing::Test {
protected:
    // English is set first because the tests compare toast texts word for word.
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        app = test::make_test_app();
        auto s = std::make_unique<ScriptedStarter>();
        // The raw pointer is taken before the move, since the app owns the starter from the next
        // line on. It must not be used once app is gone.
        starter = s.get();
        app->job_starter = std::move(s);
    }

    // Ends started job i with a single message and then gives up its sender. The app notices
    // nothing until the next ui.frame. For a job that has not started, at() throws, so a frame has
    // to run between queueing and finishing.
    void finish(std::size_t i, JobOutcome outcome, std::vector<UndoRecord> undo = {}) {
        starter->senders.at(i).send(JobFinishedMessage{std::move(outcome), std::move(undo)});
        starter->senders.at(i).reset();
    }

    // Declared before app so that the folder outlives it; members are destroyed in reverse order.
    test::TempFolder scratch_{"jobs"};
    std::string dir;
    HeadlessUi ui;
    std::unique_ptr<App> app;
    ScriptedStarter* starter = nullptr;
    FakeWindow window;
};

// No frame runs between the two calls, so the first job is still in the queue when the second
// arrives. Only the second has something ahead of it and gets the toast.
TEST_F(AppJobsTest, AddedToQueueOnlyWhileAnotherJobWaits) {
    enqueue_job(*app, CopyJob{{"/a/x"}, "/b", false});
    EXPECT_TRUE(app->toast.empty());
    enqueue_job(*app, CopyJob{{"/a/y"}, "/b", false});
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(app->toast.message.rfind("Added to queue: ", 0), 0u) << app->toast.message;
    EXPECT_FALSE(app->toast.is_error);
    EXPECT_EQ(app->jobs.jobs.size(), 2u);
    EXPECT_LT(app->jobs.jobs[0].id, app->jobs.jobs[1].id);
}

// A copy into its own folder names the new item in the language of the
// moment it was queued; the worker reads no language of its own.
TEST_F(AppJobsTest, CopiesCarryTheLanguageTheyWereQueuedIn) {
    {
        // The guard lives only in this block, so the second job is queued in English again.
        test::LanguageGuard russian(Language::Russian);
        enqueue_job(*app, CopyJob{{"/a/x"}, "/a", false});
    }
    enqueue_job(*app, CopyJob{{"/a/y"}, "/a", false});
    ASSERT_EQ(app->jobs.jobs.size(), 2u);
    EXPECT_EQ(std::get<CopyJob>(app->jobs.jobs[0].kind).names_in, Language::Russian);
    EXPECT_EQ(std::get<CopyJob>(app->jobs.jobs[1].kind).names_in, Language::English);
}

// A worker's summary is worded when it is shown, in the language of then.
TEST_F(AppJobsTest, FinishedJobSpeaksTheLanguageOfTheMomentItIsShown) {
    enqueue_job(*app, DeleteJob{{"/a"}});
    ui.frame(*app, window);
    test::LanguageGuard russian(Language::Russian);
    // The outcome is built from message parts, not from finished text, so the pattern, the verb
    // and the count can all still be worded in Russian although the job was queued and started in
    // English.
    finish(0, msg("{}: {}", msg("Deleted"), item_count_message(2)));
    ui.frame(*app, window);
    EXPECT_EQ(app->toast.message, "Удалено: 2 элемента");
}

TEST_F(AppJobsTest, RefusedJobIsNotQueued) {
    // A validator that returns a message refuses the job, and that message becomes the error
    // toast. An empty optional lets the job through.
    app->job_validator = [](const JobKind&) { return std::optional<Message>(Message::outside("Not here")); };
    enqueue_job(*app, DeleteJob{{"/a"}});
    EXPECT_TRUE(app->jobs.jobs.empty());
    EXPECT_EQ(app->toast.message, "Not here");
    EXPECT_TRUE(app->toast.is_error);
}

TEST_F(AppJobsTest, FinishedJobsShowTheirMessage) {
    struct Case {
        const char* name;
        JobKind kind;
        JobOutcome outcome;
        std::vector<UndoRecord> undo;
        const char* message;
        bool error;
        bool undo_button;
    };
    const Case cases[] = {
        {"copy done",
         CopyJob{{"/a"}, "/b", false},
         Message::outside("Copied: 1 item"),
         {},
         "Copied: 1 item",
         false,
         false},
        {"copy failed",
         CopyJob{{"/a"}, "/b", false},
         Error(ErrorKind::PermissionDenied, "a: Permission denied"),
         {},
         "a: Permission denied",
         true,
         false},
        {"cancelled", CopyJob{{"/a"}, "/b", false}, cancelled_error(), {}, "Operation cancelled", false, false},
        {"move with records",
         MoveJob{{"/a"}, "/b", false},
         Message::outside("Moved: 1 item"),
         {{"/a", "/b/a"}},
         "Moved: 1 item",
         false,
         true},
        {"move without records",
         MoveJob{{"/a"}, "/b", false},
         Message::outside("Moved: 0 items"),
         {},
         "Moved: 0 items",
         false,
         false},
    };
    // The same starter serves all cases, so the job number goes on rising from case to case
    // instead of starting at 0 again.
    std::size_t started = 0;
    for (const auto& c : cases) {
        // A move without records leaves the earlier undo alone, so the UndoMoved of the case
        // before it would otherwise still be there and fail the last check.
        app->undo = std::monostate{};
        enqueue_job(*app, c.kind);
        ui.frame(*app, window);  // starts it
        ASSERT_EQ(starter->senders.size(), started + 1) << c.name;
        // A cancelled outcome is sent only after the queue was told to cancel, and it must show as
        // a plain notice, not as an error.
        if (!c.outcome.ok() && c.outcome.error().is_cancelled()) queue_cancel_all(app->jobs);
        finish(started++, c.outcome, c.undo);
        ui.frame(*app, window);
        EXPECT_EQ(app->toast.message, c.message) << c.name;
        EXPECT_EQ(app->toast.is_error, c.error) << c.name;
        EXPECT_EQ(app->toast.action.has_value(), c.undo_button) << c.name;
        EXPECT_EQ(std::holds_alternative<UndoMoved>(app->undo), c.undo_button) << c.name;
    }
}

// What quick view holds of a folder a finished job changed (and of its
// parent, whose listing shows the folder) is read again; contents elsewhere
// stay. An import into a disk image on an FTP server
// also drops the image file's own preview, which is keyed by its address.
TEST_F(AppJobsTest, FinishedJobsDropWhatQuickViewHoldsOfTheirFolders) {
    // Only folders are created. The previewed files need not exist, as their cache entries are put
    // in by hand below.
    std::filesystem::create_directories(dir + "/work/into/sub");
    std::filesystem::create_directories(dir + "/other");
    app->job_validator = [](const JobKind&) { return std::optional<Message>(); };
    // Items of an FTP folder carry the server's canonical address.
    const std::string image = parse_ftp_disk_image_location("d64+ftp://user@host/disks/game.d64")->image_url;
    const std::string other_image = parse_ftp_disk_image_location("d64+ftp://user@host/elsewhere/other.d64")->image_url;
    app->quick_view = quick_view_state_new(app->repaint, 1);
    const std::vector<std::string> paths = {dir + "/work/into/a.txt", dir + "/work/into/sub/b.txt",
                                            dir + "/other/c.txt", image, other_image};
    for (const auto& p : paths)
        app->quick_view->cache.push_back(QuickViewCacheEntry{std::string("text"), QuickViewKey{p, std::nullopt}, ""});
    // Builds the same key as the entries above, path plus an empty second part, so a miss means
    // that the entry was dropped.
    auto cached = [&](const std::string& p) {
        return quick_view_cached(*app->quick_view, QuickViewKey{p, std::nullopt}) != nullptr;
    };

    enqueue_job(*app, CopyJob{{dir + "/src/a.txt"}, dir + "/work/into", true});
    enqueue_job(*app, ImportToDiskImageJob{{dir + "/src/x.prg"}, "d64+ftp://user@host/disks/game.d64", false});
    // Jobs run in the order they were queued: the copy is number 0 and the import number 1.
    ui.frame(*app, window);
    finish(0, Message::outside("Copied: 1 item"));
    ui.frame(*app, window);
    ASSERT_TRUE(app->quick_view);
    EXPECT_FALSE(cached(dir + "/work/into/a.txt"));
    EXPECT_FALSE(cached(dir + "/work/into/sub/b.txt"));
    EXPECT_TRUE(cached(dir + "/other/c.txt"));
    EXPECT_TRUE(cached(image)) << "the import has not finished";

    ui.frame(*app, window);  // starts the import
    ASSERT_EQ(starter->senders.size(), 2u);
    finish(1, Message::outside("Imported: 1 item"));
    ui.frame(*app, window);
    // The job names the image by its d64+ftp address while the entry is keyed by image_url, so the
    // entry goes only if the one is turned into the other before comparing.
    EXPECT_FALSE(cached(image));
    EXPECT_TRUE(cached(other_image));
    EXPECT_TRUE(cached(dir + "/other/c.txt"));
}

// A move that moved nothing has nothing to undo, so the undo of the earlier rename must survive
// it.
TEST_F(AppJobsTest, MoveWithoutRecordsKeepsTheEarlierUndo) {
    app->undo = UndoRenamed{{{"/a", "/b"}}};
    enqueue_job(*app, MoveJob{{"/a"}, "/b", false});
    ui.frame(*app, window);
    finish(0, Message::outside("Moved: 0 items"));
    ui.frame(*app, window);
    EXPECT_TRUE(std::holds_alternative<UndoRenamed>(app->undo));
}

TEST_F(AppJobsTest, RecycleOffersUndoOnlyForPathsThatLeft) {
    const std::string kept = dir + "/kept.txt";
    std::ofstream(kept) << "x";
    // Never created, so to the app it looks like a path that has left.
    const std::string gone = dir + "/gone.txt";

    enqueue_job(*app, RecycleJob{{kept}});
    ui.frame(*app, window);
    finish(0, Message::outside("Moved to Trash: 1 item"));
    for (int i = 0; i < 100 && app->recycle_check; ++i) {
        ui.frame(*app, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(app->toast.action);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app->undo));

    enqueue_job(*app, RecycleJob{{gone, kept}});
    ui.frame(*app, window);
    finish(1, Message::outside("Moved to Trash: 2 items"));
    ui.frame(*app, window);
    // The paths are checked across frames for as long as recycle_check is set. At most 100 rounds
    // of 2 ms keep a stuck check from hanging the test.
    for (int i = 0; i < 100 && app->recycle_check; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ui.frame(*app, window);
    }
    ASSERT_TRUE(std::holds_alternative<UndoRecycled>(app->undo));
    // The job reports two items, but kept.txt is still on disk, so only gone.txt can be brought
    // back.
    EXPECT_EQ(std::get<UndoRecycled>(app->undo).paths, std::vector<std::string>{gone});
    ASSERT_TRUE(app->toast.action);
    EXPECT_EQ(app->toast.message, "Moved to Trash: 2 items");
}

// A copy made to open `target` (holding `content`) ends with `outcome`.
class CopyForOpeningTest : public AppJobsTest {
protected:
    // Writes the target by hand, as the scripted job copies nothing, and lists it as a pending
    // open before the copy is queued. It finishes job 0, so call it once per test and before any
    // other job. The pending open must be used up whatever the outcome.
    void copy_for_opening(const std::string& target, const char* content, JobOutcome outcome) {
        std::ofstream(target) << content;
        app->pending_opens.push_back(PendingOpen{target, std::nullopt});
        enqueue_job(*app, CopyJob{{"sftp://host/report.pdf"}, target, true});
        ui.frame(*app, window);
        finish(0, std::move(outcome));
        ui.frame(*app, window);
        EXPECT_TRUE(app->pending_opens.empty());
    }
    std::string download_folder(const char* name) {
        const std::string folder = dir + "/" + name;
        std::filesystem::create_directory(folder);
        return folder;
    }
};

TEST_F(CopyForOpeningTest, FailedCopyLeavesNothingBehind) {
    const std::string folder = download_folder("varnwick-open-abc123");
    const std::string target = folder + "/report.pdf";
    // Both the partial file and the folder made for it have to go.
    copy_for_opening(target, "partial", Error(ErrorKind::ConnectionReset, "Connection lost"));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CopyForOpeningTest, FinishedCopyOpensOnlyThroughTheDownloadChecks) {
    // The copy lacks the mark every server download gets, so the checked
    // opening refuses it; a plain open would have started a program.
    const std::string target = download_folder("varnwick-open-def456") + "/report.pdf";
    copy_for_opening(target, "complete", Message::outside("Copied: 1 item"));
    EXPECT_EQ(app->toast.message.rfind("Failed to open “report.pdf”: ", 0), 0u) << app->toast.message;
    EXPECT_TRUE(app->toast.is_error);
    // The refusal concerns only the opening; the complete copy stays on disk.
    EXPECT_TRUE(std::filesystem::exists(target));
}

// The same failure as above, but the target lies directly in the scratch folder. Cleaning up here
// would delete a file and a folder that were not made for the download.
TEST_F(CopyForOpeningTest, FailedCopyOutsideADownloadFolderRemovesNothing) {
    const std::string target = dir + "/report.pdf";
    copy_for_opening(target, "someone else's", Error(ErrorKind::ConnectionReset, "Connection lost"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace varnwick
