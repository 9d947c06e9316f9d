/*
 * Runs the queue panel on a real JobQueue, from click to changed queue. Drawing the panel collects
 * actions, and applying them edits the queue and the expanded flag; the first test feeds in
 * actions directly, while the last two click on a card drawn by the ImGui harness. Between them,
 * one test checks how real jobs turn into the views the rows are drawn from. Clicks are aimed by
 * point offsets, so a change of the card's layout has to be matched here.
 */
#include "app/panes/queue_panel.hpp"

#include "app/language.hpp"
#include "panes_imgui_harness.hpp"
#include "support/language_guard.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>

namespace varnwick {
namespace {

using test::LanguageGuard;

using testing::ImGuiHarness;

// The title is built from the id, and the default kind copies one file, for tests where the kind
// doesn't matter.
Job make_job(std::uint64_t id, JobState state, JobKind kind = CopyJob{{"/a/x.txt"}, "/b", false}) {
    return Job{std::move(state), Message::outside("Job " + std::to_string(id)), std::move(kind), id};
}

RunningJob running(std::uint64_t done, std::uint64_t total) {
    RunningJob r;
    r.done = done;
    r.total = total;
    return r;
}

// Lists the ids in queue order, so one comparison checks both which jobs remain and where they
// stand.
std::vector<std::uint64_t> ids(const JobQueue& q) {
    std::vector<std::uint64_t> out;
    for (const Job& j : q.jobs) out.push_back(j.id);
    return out;
}

TEST(PanesQueuePanel, ActionsOnARealQueue) {
    JobQueue q;
    q.jobs.push_back(make_job(1, JobDone{Message::outside("ok")}));
    q.jobs.push_back(make_job(2, running(1, 2)));
    q.jobs.push_back(make_job(3, JobQueued{}));
    q.jobs.push_back(make_job(4, JobQueued{}));
    q.jobs.push_back(make_job(5, JobFailed{Message::outside("no")}));
    bool expanded = false;
    using A = QueueActionKind;

    // Two actions of one frame apply in click order.
    queue_panel_apply({{A::Later, 3}, {A::Cancel, 4}, {A::Expand, 0}}, q, expanded);
    EXPECT_TRUE(expanded);
    // Later swaps job 3 behind job 4. Cancel then finds job 4 by its id, although it has moved
    // from index 3 to index 2.
    EXPECT_EQ(ids(q), (std::vector<std::uint64_t>{1, 2, 4, 3, 5}));
    EXPECT_TRUE(std::holds_alternative<JobCancelled>(q.jobs[2].state));  // stays listed as cancelled

    // Cancel of the running job only raises its flag; the worker reports later.
    queue_panel_apply({{A::Cancel, 2}}, q, expanded);
    // The job must still hold its running state here, or std::get would throw.
    const auto& r = std::get<RunningJob>(q.jobs[1].state);
    EXPECT_TRUE(r.cancel_flag.is_cancelled());

    // Retry moves a cancelled job to the end as queued; removing takes only finished jobs.
    queue_panel_apply({{A::Retry, 4}, {A::RemoveFromList, 3}, {A::RemoveFromList, 1}}, q, expanded);
    // From 1, 2, 4, 3, 5 the retry gives 1, 2, 3, 5, 4. Removing 3 does nothing because it is
    // queued, and removing 1 leaves 2, 3, 5, 4.
    EXPECT_EQ(ids(q), (std::vector<std::uint64_t>{2, 3, 5, 4}));
    EXPECT_TRUE(std::holds_alternative<JobQueued>(q.jobs.back().state));

    // Actions on the whole panel carry job id 0. Clearing drops the failed job 5 but keeps job 2,
    // which is still running despite its raised cancel flag, and a cancel for the unknown id 99
    // changes nothing.
    queue_panel_apply({{A::TogglePause, 0}, {A::ClearFinished, 0}, {A::Collapse, 0}, {A::Cancel, 99}}, q, expanded);
    EXPECT_TRUE(q.paused);
    EXPECT_FALSE(expanded);
    EXPECT_EQ(ids(q), (std::vector<std::uint64_t>{2, 3, 4}));
}

TEST(PanesQueuePanel, RowViewsAndTones) {
    JobQueue q;
    RunningJob r = running(5, 10);
    r.byte_progress = true;
    r.status_text = Message::outside("Starting");
    q.jobs.push_back(make_job(1, std::move(r), MoveJob{}));
    q.jobs.push_back(make_job(2, JobFailed{Message::outside("Access denied")}, ConvertJob{}));
    q.jobs.push_back(make_job(3, JobQueued{}, RecycleJob{}));
    q.jobs.push_back(make_job(4, JobCancelled{}, ExtractJob{}));
    std::vector<QueueJobView> v;
    queue_job_views(q, v);
    // Stops the test here on a wrong count, since the lines below index the views.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].state, QueueRowState::Running);
    EXPECT_TRUE(v[0].bytes);
    EXPECT_EQ(v[0].item, "Starting");  // the start text until the first progress
    // The tone follows the kind of job, not its state: the queued recycle job is already Danger,
    // and the cancelled extraction keeps Archive.
    EXPECT_EQ(v[0].tone, QueueRowTone::Success);
    EXPECT_EQ(v[1].message, "Access denied");
    EXPECT_EQ(v[1].tone, QueueRowTone::Convert);
    EXPECT_EQ(v[2].tone, QueueRowTone::Danger);
    EXPECT_EQ(v[3].tone, QueueRowTone::Archive);
}

// Finds a window by part of its name. ImGui sets WasActive at the start of a frame from the frame
// before, so a window drawn just once may not be found yet; callers draw at least two frames
// first.
ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::strstr(w->Name, part) != nullptr && w->WasActive) return w;
    }
    return nullptr;
}

TEST(PanesQueuePanel, CardShowsWhenDueAndTakesClicks) {
    LanguageGuard lang;
    ImGuiHarness h;
    JobQueue q;
    bool expanded = false;
    std::vector<QueuePanelAction> actions;
    bool active = false;
    // Shows the panel and applies its actions in one go, so a click changes the queue within the
    // frame that reports it. The list is cleared first, or old actions would be applied again.
    auto draw = [&] {
        actions.clear();
        active = queue_panel_show(expanded, q, actions);
        queue_panel_apply(actions, q, expanded);
    };

    // Empty and collapsed: no card at all.
    h.frame(draw);
    h.frame(draw);
    EXPECT_EQ(window_named("queue"), nullptr);
    EXPECT_FALSE(active);

    // A running job shows the summary card and keeps frames coming.
    q.jobs.push_back(make_job(1, running(0, 0)));
    q.jobs.push_back(make_job(2, JobDone{Message::outside("Copied")}));
    h.frame(draw);
    h.frame(draw);
    EXPECT_TRUE(active);
    ImGuiWindow* card = window_named("queue");
    ASSERT_NE(card, nullptr);
    // The card is placed from its lower right corner: the right edge is expected at 1384 and the
    // lower edge at 794.
    EXPECT_NEAR(card->Pos.x + card->Size.x, 1400.0f - 16.0f, 1.0f);
    EXPECT_NEAR(card->Pos.y + card->Size.y, 860.0f - 66.0f, 1.0f);

    // The running row's close button (right edge of the row) cancels it.
    const float row_top = card->Pos.y + 14.0f;
    // 14 points of padding plus a row 420 wide, then 13 back from its right edge, puts the click
    // 421 points into the card.
    const float close_x = card->Pos.x + 14.0f + 420.0f - 13.0f;
    h.click(close_x, row_top + 16.0f, draw);
    EXPECT_TRUE(std::get<RunningJob>(q.jobs[0].state).cancel_flag.is_cancelled());
}

TEST(PanesQueuePanel, RowButtonsStayClearOfTheListsScrollbar) {
    LanguageGuard lang;
    ImGuiHarness h;
    JobQueue q;
    for (std::uint64_t id = 1; id <= 12; ++id)
        q.jobs.push_back(make_job(id, JobFailed{Message::outside("Access denied")}));
    bool expanded = true;
    std::vector<QueuePanelAction> clicked;
    // Actions are gathered over all frames and not applied, so the twelve rows stay in place and
    // the test sees exactly what the panel asked for.
    auto draw = [&] {
        std::vector<QueuePanelAction> actions;
        queue_panel_show(expanded, q, actions);
        clicked.insert(clicked.end(), actions.begin(), actions.end());
    };
    // ImGui knows the height of a window's content only after drawing it, so the scrollbar needs
    // more than one frame to appear.
    for (int i = 0; i < 3; ++i) h.frame(draw);
    const ImGuiWindow* rows = window_named("queue-rows");
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(rows->ScrollbarY);  // twelve rows need more than 340 points
    // The rightmost button of the first row (the newest job), just left of the bar.
    const float x = rows->InnerRect.Max.x - 13.0f;
    // InnerRect leaves out the scrollbar, so x is measured from the edge of the space left to the
    // rows.
    h.click(x, rows->Pos.y + 16.0f, draw);
    // A click may span several frames but must produce a single action.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].kind, QueueActionKind::RemoveFromList);
    // Finished jobs are listed from the back of the queue, so job 12, pushed last, is in the top
    // row.
    EXPECT_EQ(clicked[0].job_id, 12u);
}

}  // namespace
}  // namespace varnwick
