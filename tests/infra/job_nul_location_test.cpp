// A location with a NUL byte handed straight to the file jobs. The kernel
// would read such a path only up to the NUL, which names a folder above: a
// copy preparation once walked that folder inside itself without end, and a
// delete would have removed it. Every job must stop with an error and leave
// the tree as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "infra/fsops/workers.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"

using namespace varnwick;
using namespace std::string_literals;

namespace {

// Runs the job in a child with a memory cap and an alarm, so that a job that
// runs away fails the test instead of taking the machine down; the child
// exits 0 when the job reported an error.
[[noreturn]] void run_capped(const JobBody& body) {
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &memory);
    alarm(20);
    JobProgress progress;
    const JobOutcome out = body(progress);
    std::exit(out.ok() ? 1 : 0);
}

class JobNulLocation : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        mkdirs("src/inner");
        write("src/a.txt", "alpha");
        write("src/inner/b.txt", "beta");
        mkdirs("dst");
    }
    std::string tree() const {
        return shell("cd '" + root +
                     "' && find . -path ./home -prune -o -print | sort && "
                     "find . -path ./home -prune -o -type f -exec sha256sum {} + | sort");
    }
};

TEST_F(JobNulLocation, EveryJobStopsWithAnErrorAndTouchesNothing) {
    const std::string src = path("src"), dst = path("dst");
    struct Case {
        const char* what;
        std::function<JobBody()> job;
    } cases[] = {
        {"copy from",
         [&] {
             return job_worker_copy(CopyJob{{src + "\0\0\0"s}, dst, false});
         }},
        {"copy into",
         [&] {
             return job_worker_copy(CopyJob{{src + "/a.txt"}, dst + "\0x"s, true});
         }},
        {"move from",
         [&] {
             return job_worker_move(MoveJob{{src + "\0"s}, dst, false});
         }},
        {"move into",
         [&] {
             return job_worker_move(MoveJob{{src + "/a.txt"}, dst + "\0x"s, false});
         }},
        {"delete", [&] { return job_worker_delete(DeleteJob{{src + "\0/a.txt"s}}); }},
    };
    const std::string before = tree();
    for (const Case& c : cases) {
        EXPECT_EXIT(run_capped(c.job()), ::testing::ExitedWithCode(0), "") << c.what;
        EXPECT_EQ(tree(), before) << c.what;
    }
}

}  // namespace
