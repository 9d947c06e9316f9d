// The queue driven by the real job runner on real threads and files.
#include <gtest/gtest.h>

#include <thread>

#include "domain/language.hpp"
#include "infra/services/job_runner.hpp"
#include "infra/services/job_validation.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;

namespace {
class JobQueueRun : public TempTree {
protected:
    // Polls like the frame loop until nothing runs or waits.
    std::vector<FinishedJob> drain() {
        std::vector<FinishedJob> all;
        for (int i = 0; i < 1000 && queue_has_unfinished(q); ++i) {
            auto f = queue_poll(q, starter, repaint);
            all.insert(all.end(), std::make_move_iterator(f.begin()), std::make_move_iterator(f.end()));
            std::this_thread::sleep_for(5ms);
        }
        return all;
    }
    JobQueue q;
    std::shared_ptr<const LocalFsProvider> files = std::make_shared<LocalFsProvider>();
    FileJobStarter starter{files};
    RepaintNotifier repaint;
};
}  // namespace

TEST_F(JobQueueRun, JobsRunInOrderAndAFailedOneCanBeRetried) {
    write("a", "a");
    auto validate = [this](const JobKind& k) { return job_validate(k, job_archive_checks(files, SplitProbe::Known)); };
    enqueue_job(q, CopyJob{{path("a"), path("missing")}, path("out"), false}, validate);
    enqueue_job(q, MoveJob{{path("a")}, path("moved"), false}, validate);
    auto finished = drain();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(word(Language::English, std::get<JobFailed>(q.jobs[0].state).message), "missing: No such file or folder");
    EXPECT_EQ(test::english(std::get<JobDone>(q.jobs[1].state).text), "Moved: 1 item");
    EXPECT_EQ(finished[1].undo_records, (std::vector<UndoRecord>{{path("a"), path("moved")}}));

    // The missing source appears; the retried job runs again from the start.
    write("missing", "m");
    write("a", "a2");
    queue_retry(q, q.jobs[0].id);
    drain();
    EXPECT_EQ(test::english(std::get<JobDone>(q.jobs[1].state).text), "Copied: 2 items, existing skipped: 1");
    EXPECT_EQ(read("out/missing"), "m");

    // A refusal at enqueue adds nothing.
    auto refused = enqueue_job(q, DeleteJob{{"\\\\server"}}, validate);
    EXPECT_TRUE(refused.error.has_value());
    EXPECT_EQ(q.jobs.size(), 2u);
}
