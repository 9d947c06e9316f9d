// The lanes of a folder copy whose files end later (new small SFTP files):
// each lane holds many files started and not yet ended, yet every file is
// ended exactly once and counted, a file whose lane the server refused (too
// many open, at its start or at its end) is started again elsewhere
// wherever it was among those its lane held, and the first failure is the
// copy's verdict.
#include "infra/xfer/xfer_lanes.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/job.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

constexpr int kCopies = 300;

// Each refusal ends a lane, and the owner's thread, which takes over once
// none is left, fails on one: fewer refusals than lanes.
struct Case {
    const char* what;
    std::set<int> refused_at_start;  // on their first start
    std::set<int> refused_at_end;    // on their first ending
    int fails = -1;                  // this copy's ending fails
};

// What happened to each copy, told by the copies from any lane.
struct Tally {
    std::mutex mutex;
    std::vector<int> starts = std::vector<int>(kCopies), ending_runs = std::vector<int>(kCopies),
                     ended = std::vector<int>(kCopies);
    bool first(std::vector<int>& count, int i) {
        std::lock_guard lock(mutex);
        return count[static_cast<std::size_t>(i)]++ == 0;
    }
};

TEST(XferLanesTest, EveryCopyEndsOnceWhateverTheServerRefuses) {
    const Case cases[] = {
        {"none refused", {}, {}},
        {"refused at the end: the first, one held far behind it, the last", {}, {0, kXferLaneEndsAhead, kCopies - 1}},
        {"refused at the start", {3, 77}, {}},
        {"both", {9}, {10, 200}},
        {"a copy fails", {}, {}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobProgress progress;
        Tally tally;
        Status finished;
        {
            XferLanes lanes(progress);
            for (int i = 0; i < kCopies; ++i) {
                lanes.add_started([&, i](JobProgress& lane) -> Result<XferLanes::Ending> {
                    if (tally.first(tally.starts, i) && c.refused_at_start.count(i)) {
                        return Error(ErrorKind::TooManyOpen, "too many open files");
                    }
                    return XferLanes::Ending([&, i]() -> Status {
                        if (tally.first(tally.ending_runs, i) && c.refused_at_end.count(i)) {
                            return Error(ErrorKind::TooManyOpen, "too many open files");
                        }
                        if (i == c.fails) return Error(ErrorKind::Other, "copy " + std::to_string(i) + " failed");
                        ++lane.files_done;
                        (void)tally.first(tally.ended, i);
                        return {};
                    });
                });
                if (lanes.failed()) break;
            }
            finished = lanes.finish();
        }
        if (c.fails >= 0) {
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error().message, Message::outside("copy " + std::to_string(c.fails) + " failed"));
        } else {
            ASSERT_TRUE(finished) << finished.error().message;
            EXPECT_EQ(progress.files_done, static_cast<std::uint64_t>(kCopies));
        }
        for (int i = 0; i < kCopies; ++i) {
            SCOPED_TRACE("copy " + std::to_string(i));
            const auto at = static_cast<std::size_t>(i);
            // Never counted twice; without a failure, each one once.
            EXPECT_LE(tally.ended[at], 1);
            if (c.fails < 0) {
                EXPECT_EQ(tally.ended[at], 1);
            }
        }
    }
}

}  // namespace
}  // namespace varnwick
