/*
 * Checks which worker each kind of job is sent to, the text it starts with, and how a job reports
 * its end. The route tests only compare returned values. The others take a job state, pull the
 * RunningJob out of it and read its channel through wait_finished, which turns the closing
 * Finished message into an outcome. A refusal, a failed worker, a thrown exception and a thread
 * that could not start all come back along that one path, so the tests tell them apart by their
 * error.
 */
#include "infra/services/job_runner.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "domain/language.hpp"
#include "infra/job_worker.hpp"
#include "infra/services/job_validation.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;

namespace {

// Waits for the job's Finished message (and everything before it).
JobOutcome wait_finished(RunningJob& r, std::vector<JobMessage>* all = nullptr) {
    // Each pass takes one message or waits up to 20 ms, so a silent job is given up after about 10
    // seconds (500 × 20 ms). Messages use up passes too, so a job sending 500 others before
    // Finished would also count as not finished.
    for (int i = 0; i < 500; ++i) {
        JobMessage m;
        RecvStatus s = r.receiver.recv_timeout(m, 20ms);
        if (s == RecvStatus::Value) {
            // Stored before the Finished check, so that Finished itself is the last entry and a
            // caller can read its undo records from all->back().
            if (all) all->push_back(m);
            if (auto* f = std::get_if<JobFinishedMessage>(&m)) return f->outcome;
        } else if (s == RecvStatus::Disconnected) {
            // With the sender gone nothing more can arrive, so waiting out the remaining passes
            // would only slow the failure down.
            break;
        }
    }
    // This is an error as well, so a test that expects a job to fail must also compare the text or
    // kind, or a job that never reported would pass.
    return Error(ErrorKind::Other, "no Finished message");
}

}  // namespace

TEST(JobRoute, EveryKindGoesToItsWorker) {
    using W = JobWorker;
    struct Case {
        JobKind kind;
        JobRoute route;
    };
    // The route follows from the addresses alone, even for jobs that validation would refuse. A
    // plain server address on either side of a copy selects the transfer worker, but a disk image
    // on a server does so only as the source: as the destination it stays with Copy. One remote
    // address among several undo pairs is enough for TransferUndoMove. Recycling on a server goes
    // to TransferDelete, while restoring keeps its own worker whatever the address.
    const Case cases[] = {
        {CopyJob{{"/a"}, "/b", false}, {W::Copy, true}},
        {CopyJob{{"/a"}, "ftp://u@h/in", false}, {W::TransferCopy, true}},
        {CopyJob{{"/a"}, "d64+ftp://u@h/g.d64", false}, {W::Copy, true}},
        {CopyJob{{"d64+ftp://u@h/g.d64/x"}, "/b", false}, {W::TransferCopy, true}},
        {MoveJob{{"/a"}, "sftp://u@h/x", false}, {W::TransferMove, false}},
        {MoveJob{{"/a"}, "/b", false}, {W::Move, false}},
        {CopyJob{{"\\\\srv\\share\\a"}, "/b", false}, {W::TransferCopy, true}},
        {MoveJob{{"/a"}, "\\\\srv\\share\\in", false}, {W::TransferMove, false}},
        {DeleteJob{{"\\\\srv\\share\\a"}}, {W::TransferDelete, false}},
        {DeleteJob{{"/a"}}, {W::Delete, false}},
        {DeleteJob{{"d64+ftp://u@h/g.d64/x"}}, {W::TransferDelete, false}},
        {RecycleJob{{"ftp://u@h/x"}}, {W::TransferDelete, false}},
        {RecycleJob{{"/a"}}, {W::Recycle, false}},
        {UndoMoveJob{{}}, {W::UndoMove, false}},
        {UndoMoveJob{{{"/n/a", "/o/a"}}}, {W::UndoMove, false}},
        {UndoMoveJob{{{"/n/a", "/o/a"}, {"/n/b", "mtp://Phone/b"}}}, {W::TransferUndoMove, false}},
        {RestoreFromRecycleBinJob{{"ftp://u@h/x"}}, {W::Restore, false}},
        {PackJob{{"/a"}, "/a.zip", ArchiveFormat::Zip}, {W::Pack, true}},
        {ExtractJob{"/a.zip", "/o", false}, {W::Extract, true}},
        {ConvertJob{{"/p"}, {}, std::nullopt}, {W::Convert, false}},
        {ImportToDiskImageJob{{"/p.prg"}, "d64+ftp://u@h/g.d64", false}, {W::D64Import, false}},
        {MoveInArchiveJob{"/a.zip", {}, "/a.zip/d"}, {W::ArchiveMove, true}},
        {SaveArchiveMemberJob{"/a.zip/m", "/tmp/m", "m", ""}, {W::ArchiveSave, true}},
        {NewArchiveFileJob{"/a.zip", "n"}, {W::ArchiveNewFile, true}},
        {NewArchiveFolderJob{"/a.zip", "n"}, {W::ArchiveNewFolder, true}},
        {RenameInArchiveJob{"/a.zip", "/a.zip/m", "n"}, {W::ArchiveRename, true}},
        {DeleteFromArchiveJob{"/a.zip", {"/a.zip/m"}}, {W::ArchiveDelete, true}},
        {AddToArchiveJob{{"/a"}, "/a.zip", false}, {W::ArchiveAdd, true}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The row number is the only label a case has, and inserting a row shifts the numbers of
        // those below it.
        EXPECT_EQ(job_route(cases[i].kind), cases[i].route) << "case " << i;
    }
}

TEST(JobRoute, StartTexts) {
    EXPECT_EQ(test::english(job_start_text(CopyJob{{"/a"}, "/b", false})), "Copying: 1 item");
    EXPECT_EQ(test::english(job_start_text(ExtractJob{"/d/x.zip", "/o", false})), "Extracting: x.zip");
    EXPECT_EQ(test::english(job_start_text(RecycleJob{{"/a", "/b"}})), "Moving to Trash: 2 items");
    // The Russian noun depends on the last digits: 22 takes the form for 2 to 4, 11 takes the
    // plural although it ends in 1, and 1 takes the singular.
    EXPECT_EQ(test::russian(job_start_text(CopyJob{std::vector<std::string>(22, "/a"), "/b", false})),
              "Копирование: 22 элемента");
    EXPECT_EQ(test::russian(job_start_text(CopyJob{std::vector<std::string>(11, "/a"), "/b", false})),
              "Копирование: 11 элементов");
    EXPECT_EQ(test::russian(job_start_text(RestoreFromRecycleBinJob{{"/a"}})), "Восстановление из корзины: 1 элемент");
}

TEST(JobRunner, RefusedJobFailsWithExactlyTheRefusalText) {
    RepaintNotifier repaint;
    // The literal is \\server, a server with no share named. The refusal is not returned by
    // jobs_start: the state is still a RunningJob and the text arrives as its Finished error.
    JobState state = jobs_start(DeleteJob{{"\\\\server"}}, repaint, std::make_shared<LocalFsProvider>());
    auto& r = std::get<RunningJob>(state);
    EXPECT_FALSE(r.byte_progress);
    auto outcome = wait_finished(r);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(test::english(outcome.error()), "Open a share and select the files inside it first.");
}

TEST(JobRunner, ServerJobsReachTheTransferWorkers) {
    RepaintNotifier repaint;
    // The source does not exist either, yet the error names the missing connection, which shows
    // that the job reached the server side. No network is needed for that.
    JobState state =
        jobs_start(CopyJob{{"/nonexistent-a"}, "ftp://u@h/in", false}, repaint, std::make_shared<LocalFsProvider>());
    auto outcome = wait_finished(std::get<RunningJob>(state));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(test::english(outcome.error()), "in: Not connected to ftp://u@h. Connect again (Ctrl+K).");
}

TEST(JobRunner, TheJobThreadChecksTheDiskBeforeItWorks) {
    varnwick::testing::TempTree t;
    const std::string zip = t.file("pack.zip", 4);
    const std::string source = t.file("a.txt", 3);
    RepaintNotifier repaint;
    const struct {
        JobKind kind;
        std::string text;
    } cases[] = {
        {MoveJob{{source}, zip + "/in", false},
         "This operation is unavailable inside an archive or disk image. F5 extracts files or imports PRG and SEQ "
         "files into a standalone D64."},
        // Found on the disk, the copy reads the archive itself.
        {CopyJob{{zip + "/in/m.txt"}, t.root(), false}, "m.txt: this is not a ZIP archive"},
    };
    for (const auto& c : cases) {
        // A fresh provider has not seen the archive: only the job's own thread finds it.
        auto files = std::make_shared<LocalFsProvider>();
        // The first case is stopped by validation, the second passes it and fails in the worker.
        // With one provider for both, the second would start with what the first had learned about
        // pack.zip.
        JobState state = jobs_start(c.kind, repaint, files);
        auto outcome = wait_finished(std::get<RunningJob>(state));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(test::english(outcome.error()), c.text);
    }
    EXPECT_TRUE(std::filesystem::exists(source)) << "nothing was moved";
}

TEST(JobWorkerThread, OneFinishedThenSilenceAndFaultsBecomeInternalErrors) {
    struct Case {
        std::function<void()> fault;
        const char* text;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("bad"); }, "Internal error: bad"},
        {[] { throw 42; }, "Internal error: unknown error"},
    };
    for (const Case& c : cases) {
        // Atomic because the callback may run on the job's thread while this one reads the count.
        std::atomic<int> repaints{0};
        RepaintNotifier repaint;
        repaint.attach([&] { ++repaints; });
        auto fault = c.fault;
        JobState state =
            job_thread_spawn(Message::outside("Start"), true, repaint, [fault](JobProgress& p) -> JobOutcome {
                // Recorded before the fault, so the Finished message must still carry the undo
                // records of work done up to the exception.
                p.undo.push_back({"/a", "/b"});
                fault();
                return Message::outside("never");
            });
        auto& r = std::get<RunningJob>(state);
        EXPECT_TRUE(r.byte_progress);
        EXPECT_EQ(test::english(r.status_text), "Start");
        std::vector<JobMessage> all;
        auto outcome = wait_finished(r, &all);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(test::english(outcome.error()), c.text);
        EXPECT_EQ(std::get<JobFinishedMessage>(all.back()).undo, (std::vector<UndoRecord>{{"/a", "/b"}}));
        JobMessage m;
        // Finished must be the last message: the channel then closes instead of timing out. The
        // wait leaves the thread time to end and let go of its side.
        EXPECT_EQ(r.receiver.recv_timeout(m, 2s), RecvStatus::Disconnected);
        EXPECT_EQ(repaints.load(), 1);
    }
}

TEST(JobWorkerThread, NamedWithALargeStack) {
    std::string name;
    std::size_t stack = 0;
    RepaintNotifier repaint;
    JobState state = job_thread_spawn(Message(), false, repaint, [&](JobProgress&) -> JobOutcome {
        // Linux thread names hold at most 15 characters and a NUL, and pthread_getname_np fails on
        // a buffer too small for the name.
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        pthread_attr_t attr;
        // Reads the attributes of the running thread, not the requested ones. The call may
        // allocate inside attr, hence the destroy below.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return Message::outside("ok");
    });
    // The body writes name and stack through references, so they may be read only once Finished
    // has arrived.
    auto outcome = wait_finished(std::get<RunningJob>(state));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(name, "varnwick-job");
    // At least, not equal, since the system may round a stack size up.
    EXPECT_GE(stack, kJobStackBytes);
}

TEST(JobWorkerThread, CancelBeforeTheFirstCheckAndSpawnFailure) {
    RepaintNotifier repaint;
    std::atomic<bool> go{false};
    JobState state = job_thread_spawn(Message(), false, repaint, [&](JobProgress& p) -> JobOutcome {
        while (!go) std::this_thread::sleep_for(1ms);
        if (auto s = job_check_cancel(p); !s) return s.error();
        return Message::outside("ran");
    });
    auto& r = std::get<RunningJob>(state);
    r.cancel_flag.cancel();
    // Set only after the cancel, so the body cannot reach its first check too early. In the other
    // order the job could sometimes finish with "ran".
    go = true;
    auto outcome = wait_finished(r);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().is_cancelled());

    // A failed start has the same shape as a running job, with Finished waiting in its channel, so
    // whoever polls jobs needs no separate path for it.
    JobState failed = job_spawn_failed_state(Message(), false, Message::outside("Resource temporarily unavailable"));
    auto out2 = wait_finished(std::get<RunningJob>(failed));
    ASSERT_FALSE(out2.ok());
    EXPECT_EQ(test::english(out2.error()), "Failed to start the operation: Resource temporarily unavailable");
}
