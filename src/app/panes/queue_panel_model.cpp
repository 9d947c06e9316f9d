/*
 * Turns a snapshot of the queue's jobs into what the panel shows: texts, a progress fraction, the
 * row order and the buttons of a row. The functions keep no state and leave the jobs unchanged;
 * they return a value or refill a vector of the caller. The pending count feeds both the header
 * and the summary footer, and the footer also asks which job the summary displays so as not to
 * count it twice. Returned indices refer to the span passed in and lose their meaning once it is
 * rebuilt.
 */
#include "app/panes/queue_panel_model.hpp"

#include "app/language.hpp"
#include "app/language_format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnwick {

float queue_progress_fraction(std::uint64_t done, std::uint64_t total) {
    // Must come before the next test: with a total of 0, done >= total holds for any count and an
    // unknown total would show as a full bar.
    if (total == 0) return 0.0f;
    if (done >= total) return 1.0f;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

std::string queue_job_progress_text(const QueueJobView& job, SizeText size_text) {
    if (job.state != QueueRowState::Running) return {};
    if (job.total == 0) return std::string(tr("Preparing…"));
    // A worker may count past its estimate; the text stops at the total.
    const std::uint64_t done = std::min(job.done, job.total);
    // Done 7 of total 5 reads as 5 of 5 in either unit. size_text is called on this path alone.
    if (job.bytes) return trf("{} of {}", size_text(done), size_text(job.total));
    return trf("{} of {}", done, job.total);
}

std::string queue_row_state_text(const QueueJobView& job, SizeText size_text) {
    switch (job.state) {
        case QueueRowState::Running: {
            std::string text = queue_job_progress_text(job, size_text);
            // Count 3 of 10 with item a.txt gives "3 of 10 · a.txt"; an empty item must not leave
            // a dangling separator.
            if (!job.item.empty()) {
                text += " · ";
                text += job.item;
            }
            return text;
        }
        case QueueRowState::Queued:
            return std::string(tr("Pending"));
        case QueueRowState::Done:
        case QueueRowState::Failed:
            return std::string(job.message);
        case QueueRowState::Cancelled:
            return std::string(tr("Cancelled"));
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler that
    // warns about switches can point out a newly added state.
    return {};
}

std::size_t queue_pending_count(std::span<const QueueJobView> jobs) {
    return static_cast<std::size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const QueueJobView& j) { return j.state == QueueRowState::Queued; }));
}

bool queue_any_finished(std::span<const QueueJobView> jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const QueueJobView& j) { return queue_row_finished(j.state); });
}

std::string queue_header_status(std::span<const QueueJobView> jobs, bool paused) {
    const std::size_t pending = queue_pending_count(jobs);
    const bool running =
        std::any_of(jobs.begin(), jobs.end(), [](const QueueJobView& j) { return j.state == QueueRowState::Running; });
    const auto paused_text = [&] { return trf("Paused · pending: {}", pending); };
    const auto pending_text = [&] { return trf("Pending: {}", pending); };
    // While a job runs, pause wins even with nothing waiting, giving "Paused · pending: 0". The
    // running job is not part of that number.
    if (running) {
        if (paused) return paused_text();
        if (pending != 0) return pending_text();
        return std::string(tr("1 operation running"));
    }
    // Nothing runs here, so pause is mentioned only if jobs wait; a paused queue of finished jobs
    // still reads "No active operations".
    if (pending != 0) return paused ? paused_text() : pending_text();
    return std::string(tr("No active operations"));
}

// Two passes keep the groups apart: Done, Running, Failed, Queued at indices 0 to 3 give the order
// 1, 3, 2, 0.
void queue_whole_order(std::span<const QueueJobView> jobs, std::vector<std::size_t>& order) {
    order.clear();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!queue_row_finished(jobs[i].state)) order.push_back(i);
    }
    // The test happens before the decrement, so the body sees size - 1 down to 0 and an empty span
    // is never entered. A condition i >= 0 would always hold for the unsigned index.
    for (std::size_t i = jobs.size(); i-- > 0;) {
        if (queue_row_finished(jobs[i].state)) order.push_back(i);
    }
}

QueuedEnds queue_queued_ends(std::span<const QueueJobView> jobs) {
    QueuedEnds ends;
    for (const auto& j : jobs) {
        if (j.state != QueueRowState::Queued) continue;
        // Set once, while last is overwritten by each queued job. A single queued job is therefore
        // both ends, and with none both stay empty.
        if (!ends.first) ends.first = j.id;
        ends.last = j.id;
    }
    return ends;
}

// Needs two passes, because a running job wins even when a queued one stands before it: Queued,
// Running yields index 1.
std::optional<std::size_t> queue_summary_job(std::span<const QueueJobView> jobs) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].state == QueueRowState::Running) return i;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].state == QueueRowState::Queued) return i;
    }
    return std::nullopt;
}

std::string queue_summary_footer(std::span<const QueueJobView> jobs, bool paused) {
    if (paused) return std::string(tr("Queue is paused"));
    std::size_t waiting = queue_pending_count(jobs);
    const auto shown = queue_summary_job(jobs);
    // With nothing running the summary itself shows the first queued job, so it is left out: three
    // queued jobs give 2, but 3 when another job is running.
    if (shown && jobs[*shown].state == QueueRowState::Queued && waiting > 0) --waiting;
    if (waiting == 0) return {};
    return trf("Still in queue: {}", waiting);
}

// A lone queued job, with both flags true, gets just its remove button. The hover texts are views,
// not copies, so the entries are usable only as long as the translated texts live.
void queue_row_buttons(const QueueJobView& job, bool first_queued, bool last_queued, std::vector<QueueRowButton>& out) {
    out.clear();
    switch (job.state) {
        case QueueRowState::Queued:
            // Queued and running rows both send Cancel; the colour and hover text tell the user
            // the difference.
            out.push_back({40, QueueButtonColor::Secondary, tr("Remove from queue"), QueueActionKind::Cancel});
            if (!last_queued) {
                out.push_back({38, QueueButtonColor::Secondary, tr("Later"), QueueActionKind::Later});
            }
            if (!first_queued) {
                out.push_back({31, QueueButtonColor::Secondary, tr("Earlier"), QueueActionKind::Earlier});
            }
            break;
        case QueueRowState::Running:
            // This button stops the running operation; nothing is undone.
            out.push_back({40, QueueButtonColor::Danger, tr("Cancel"), QueueActionKind::Cancel});
            break;
        case QueueRowState::Done:
            out.push_back({40, QueueButtonColor::Muted, tr("Remove from list"), QueueActionKind::RemoveFromList});
            break;
        case QueueRowState::Failed:
        case QueueRowState::Cancelled:
            out.push_back({40, QueueButtonColor::Muted, tr("Remove from list"), QueueActionKind::RemoveFromList});
            out.push_back({34, QueueButtonColor::Accent, tr("Retry"), QueueActionKind::Retry});
            break;
    }
}

std::string_view queue_text_title() { return tr("Operation queue"); }
std::string_view queue_text_empty() {
    return tr("Copying, moving, deleting and archives go here and run one after another.");
}
std::string_view queue_text_clear_finished() { return tr("Clear finished"); }
std::string_view queue_text_whole_queue() { return tr("Whole queue"); }
std::string_view queue_text_collapse_hover() { return tr("Collapse (Ctrl+J)"); }
std::string_view queue_text_pause() { return tr("Pause"); }
std::string_view queue_text_resume() { return tr("Resume"); }
std::string_view queue_text_pause_hover() {
    return tr("The current operation will finish, the next ones won\u2019t start");
}

}  // namespace varnwick
