#pragma once
// What the queue panel shows and asks for, apart from drawing: the order of the
// rows, the texts of the header, rows and footer, the progress fraction and the
// buttons of each row. The panel only reads the queue while drawing; every
// change is collected as an action and applied after the panel was drawn.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnwick {

enum class QueueActionKind : std::uint64_t {
    Expand = 0,
    Collapse = 1,
    TogglePause = 2,
    ClearFinished = 3,
    Cancel = 4,
    Retry = 5,
    RemoveFromList = 6,
    Earlier = 7,
    Later = 8,
};

struct QueuePanelAction {
    QueueActionKind kind = QueueActionKind::Expand;
    std::uint64_t job_id = 0;  // 0 for the first four kinds
    bool operator==(const QueuePanelAction&) const = default;
};

enum class QueueRowState { Running, Queued, Done, Failed, Cancelled };

inline bool queue_row_finished(QueueRowState s) {
    return s == QueueRowState::Done || s == QueueRowState::Failed || s == QueueRowState::Cancelled;
}

// The colour family and glyph of a row, by the kind of its operation.
enum class QueueRowTone { Accent, Danger, Success, Convert, Archive };

// One job as the panel reads it.
struct QueueJobView {
    std::uint64_t id = 0;
    std::string title;
    QueueRowTone tone = QueueRowTone::Accent;
    QueueRowState state = QueueRowState::Queued;
    std::uint64_t done = 0;  // Running
    std::uint64_t total = 0;
    bool bytes = false;
    std::string item;          // Running: current item text
    std::string message;       // Done: message; Failed: error text
};

// Done ÷ total: 0 while the total is unknown, never above 1.
float queue_progress_fraction(std::uint64_t done, std::uint64_t total);

// Makes the size text of a byte count.
using SizeText = std::string (*)(std::uint64_t);

// "Preparing…", "{} of {}" with counts or size texts; empty unless running.
std::string queue_job_progress_text(const QueueJobView& job, SizeText size_text);

// The state line under a row's title.
std::string queue_row_state_text(const QueueJobView& job, SizeText size_text);

std::size_t queue_pending_count(std::span<const QueueJobView> jobs);
bool queue_any_finished(std::span<const QueueJobView> jobs);

// The header's status line.
std::string queue_header_status(std::span<const QueueJobView> jobs, bool paused);

// Row order of the whole view: unfinished jobs in queue order, then finished
// ones newest first. Indices into `jobs`.
void queue_whole_order(std::span<const QueueJobView> jobs, std::vector<std::size_t>& order);

// Ids of the first and last queued jobs.
struct QueuedEnds {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
};
QueuedEnds queue_queued_ends(std::span<const QueueJobView> jobs);

// The summary's job: the first running one, else the first queued one.
std::optional<std::size_t> queue_summary_job(std::span<const QueueJobView> jobs);

// The summary's footer text: "Queue is paused", "Still in queue: {}" or empty.
std::string queue_summary_footer(std::span<const QueueJobView> jobs, bool paused);

enum class QueueButtonColor { Secondary, Danger, Muted, Accent };

struct QueueRowButton {
    int icon = 40;  // glyph number
    QueueButtonColor color = QueueButtonColor::Secondary;
    std::string_view hover;
    QueueActionKind action = QueueActionKind::Cancel;
};

// A row's buttons from the right edge leftwards.
void queue_row_buttons(const QueueJobView& job, bool first_queued, bool last_queued, std::vector<QueueRowButton>& out);

// The texts of the panel, in the current language.
std::string_view queue_text_title();
std::string_view queue_text_empty();
std::string_view queue_text_clear_finished();
std::string_view queue_text_whole_queue();
std::string_view queue_text_collapse_hover();
std::string_view queue_text_pause();
std::string_view queue_text_resume();
std::string_view queue_text_pause_hover();

}  // namespace varnwick
