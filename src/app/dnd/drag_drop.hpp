#pragma once
// The drag-and-drop step of the frame: items dragged from a pane onto a pane
// or a folder row, with the feedback badge, copied or (Shift) moved; files
// from other programs; files dragged out of the window.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "app/dnd/drop_rules.hpp"

namespace varnwick {

struct App;
class WindowControl;
struct InputFrame;

struct DropTarget {
    std::string path;
    ImRect rect;
    unsigned side = 0;
    bool allowed = false;
    ClassifiedPlace place;  // the target classified once, for the check and the drop
};

// The folder row or pane under the point; none outside both panes.
std::optional<DropTarget> drop_target_at(const App& app, ImVec2 point, const std::vector<std::string>& paths);

// Queues the operation of a drop: AddToArchive, Copy or Move.
void enqueue_drop(App& app, std::vector<std::string> paths, const ClassifiedPlace& target, bool ctrl, bool shift);

// Runs after the panes are drawn, so it sees this frame's drop zones: files
// dropped by other programs in this frame (`input` may be null), and the drag
// that a pane started, which goes out to other programs when it leaves the
// window.
void drag_drop_step(App& app, WindowControl& window, const InputFrame* input);

}  // namespace varnwick
