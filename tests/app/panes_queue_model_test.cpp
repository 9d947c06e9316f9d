/*
 * Checks the text, ordering and button rules of the queue list without drawing anything. Each test
 * builds small job views by hand, passes them to the model functions and compares the returned
 * strings, indexes or button lists. Sizes go through a formatter passed in by the test, so byte
 * texts here don't depend on the real size wording. Tests that compare wording hold a language
 * guard, because the language is set outside the calls under test.
 */
#include "app/panes/queue_panel_model.hpp"

#include "app/language.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnwick {
namespace {

using test::LanguageGuard;

std::string fake_size(std::uint64_t b) { return std::to_string(b) + " B"; }

QueueJobView job(std::uint64_t id, QueueRowState s) {
    QueueJobView j;
    j.id = id;
    j.state = s;
    return j;
}

using S = QueueRowState;

TEST(PanesQueueModel, ProgressNeverAbove100Percent) {
    LanguageGuard lang;
    // A total of zero yields 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(queue_progress_fraction(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(queue_progress_fraction(50, 200), 0.25f);
    EXPECT_FLOAT_EQ(queue_progress_fraction(300, 200), 1.0f);
    // The largest 64-bit count against a total of 1 must still stop at 1.
    EXPECT_FLOAT_EQ(queue_progress_fraction(~0ull, 1), 1.0f);

    auto j = job(1, S::Running);
    // A running job whose total is still zero has nothing to count, so it gets a text instead of
    // "0 of 0".
    EXPECT_EQ(queue_job_progress_text(j, fake_size), "Preparing…");
    // Done is capped at the total for display: 7 of 5 reads "5 of 5".
    j.done = 7;
    j.total = 5;
    EXPECT_EQ(queue_job_progress_text(j, fake_size), "5 of 5");
    j.bytes = true;
    j.done = 3;
    EXPECT_EQ(queue_job_progress_text(j, fake_size), "3 B of 5 B");
    j.item = "a.txt";
    EXPECT_EQ(queue_row_state_text(j, fake_size), "3 B of 5 B · a.txt");
    // A queued view also has a total of zero, but only the running state earns the preparing text.
    EXPECT_EQ(queue_job_progress_text(job(2, S::Queued), fake_size), "");
}

TEST(PanesQueueModel, StateLines) {
    LanguageGuard lang;
    auto done = job(1, S::Done);
    done.message = "Copied 3 items";
    EXPECT_EQ(queue_row_state_text(done, fake_size), "Copied 3 items");
    EXPECT_EQ(queue_row_state_text(job(2, S::Failed), fake_size), "");  // empty error: empty line
    EXPECT_EQ(queue_row_state_text(job(3, S::Cancelled), fake_size), "Cancelled");
    EXPECT_EQ(queue_row_state_text(job(4, S::Queued), fake_size), "Pending");
    // The same view reads differently after the switch, so the wording is looked up on each call.
    set_language(Language::Russian);
    EXPECT_EQ(queue_row_state_text(job(4, S::Queued), fake_size), "Ожидает");
}

TEST(PanesQueueModel, HeaderAndFooterTexts) {
    LanguageGuard lang;
    struct Case {
        std::vector<QueueJobView> jobs;
        bool paused;
        const char* header;
        const char* footer;
    };
    // The header counts queued jobs. With nothing running the footer leaves one of them out: two
    // queued jobs give "Pending: 2" but "Still in queue: 1". With a job running both show 2.
    // Pausing replaces the footer, even on an empty list, and finished jobs count in neither text.
    const Case cases[] = {
        {{}, false, "No active operations", ""},
        {{}, true, "No active operations", "Queue is paused"},
        {{job(1, S::Running), job(2, S::Queued), job(3, S::Queued)}, false, "Pending: 2", "Still in queue: 2"},
        {{job(2, S::Queued), job(3, S::Queued)}, false, "Pending: 2", "Still in queue: 1"},
        {{job(1, S::Running)}, false, "1 operation running", ""},
        {{job(1, S::Running)}, true, "Paused · pending: 0", "Queue is paused"},
        {{job(1, S::Queued), job(2, S::Queued), job(3, S::Queued)}, true, "Paused · pending: 3", "Queue is paused"},
        {{job(1, S::Done), job(2, S::Failed)}, false, "No active operations", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queue_header_status(c.jobs, c.paused), c.header);
        EXPECT_EQ(queue_summary_footer(c.jobs, c.paused), c.footer);
    }
}

TEST(PanesQueueModel, OrderAndSummaryJob) {
    const std::vector<QueueJobView> jobs{job(1, S::Done),    job(2, S::Queued),    job(3, S::Failed),
                                         job(4, S::Running), job(5, S::Cancelled), job(6, S::Queued)};
    std::vector<std::size_t> order;
    queue_whole_order(jobs, order);
    // The order holds indexes, not ids: the running job (3), the queued ones in queue order (1,
    // 5), then the finished ones from the back (4, 2, 0).
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 5, 4, 2, 0}));
    // The ends are job ids, unlike the indexes above: the queued jobs sit at 1 and 5 but are
    // reported as 2 and 6.
    const auto ends = queue_queued_ends(jobs);
    EXPECT_EQ(ends.first, 2u);
    EXPECT_EQ(ends.last, 6u);
    // The summary is an index again: the running job if there is one, otherwise the first queued
    // job, and no value when everything is finished.
    EXPECT_EQ(queue_summary_job(jobs), 3u);
    EXPECT_EQ(queue_summary_job(std::vector<QueueJobView>{job(1, S::Done), job(2, S::Queued)}), 1u);
    EXPECT_FALSE(queue_summary_job(std::vector<QueueJobView>{job(1, S::Done)}));
}

TEST(PanesQueueModel, RowButtons) {
    LanguageGuard lang;
    using A = QueueActionKind;
    struct Case {
        // The flags tell whether the job is first or last among the queued ones; they take away
        // Earlier and Later, and a running row ignores them.
        QueueRowState state;
        bool first, last;
        std::vector<A> actions;
    };
    const Case cases[] = {
        {S::Queued, false, false, {A::Cancel, A::Later, A::Earlier}},
        {S::Queued, true, false, {A::Cancel, A::Later}},
        {S::Queued, false, true, {A::Cancel, A::Earlier}},
        {S::Queued, true, true, {A::Cancel}},
        {S::Running, true, true, {A::Cancel}},
        {S::Done, false, false, {A::RemoveFromList}},
        {S::Failed, false, false, {A::RemoveFromList, A::Retry}},
        {S::Cancelled, false, false, {A::RemoveFromList, A::Retry}},
    };
    // One vector serves all the cases, so each call has to replace the buttons of the call before
    // it.
    std::vector<QueueRowButton> buttons;
    for (const auto& c : cases) {
        queue_row_buttons(job(1, c.state), c.first, c.last, buttons);
        std::vector<A> got;
        for (const auto& b : buttons) got.push_back(b.action);
        EXPECT_EQ(got, c.actions);
    }
    queue_row_buttons(job(1, S::Running), true, true, buttons);
    EXPECT_EQ(buttons[0].hover, "Cancel");  // stops the operation; it undoes nothing
    EXPECT_EQ(buttons[0].color, QueueButtonColor::Danger);
}

}  // namespace
}  // namespace varnwick
