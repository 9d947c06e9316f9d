#pragma once
// The floating card in the bottom-right corner of the main window that shows
// the operation queue. It only reads the queue while it draws; the actions
// collected from its buttons are applied afterwards, in click order.
#include "app/panes/queue_panel_model.hpp"
#include "core/queue.hpp"

#include <vector>

namespace varnwick {

// The rows' view of the queue, in queue order.
void queue_job_views(const JobQueue& queue, std::vector<QueueJobView>& out);
QueueRowTone queue_row_tone(const JobKind& kind);

// One frame of the card: nothing when no job is active and the panel is
// collapsed; else the whole queue when expanded, the summary otherwise.
// True while a job is active: the window then repaints within 100 ms.
bool queue_panel_show(bool expanded, const JobQueue& queue, std::vector<QueuePanelAction>& actions);

// The card's content (exactly 420 px wide), for a caller that frames it.
void queue_panel_whole(const JobQueue& queue, std::vector<QueuePanelAction>& actions);
void queue_panel_summary(const JobQueue& queue, std::vector<QueuePanelAction>& actions);

// Applies the actions in the order they were added.
void queue_panel_apply(const std::vector<QueuePanelAction>& actions, JobQueue& queue, bool& expanded);

}  // namespace varnwick
