#include "app/panes/row_state.hpp"

#include "app/panes/pane_interact.hpp"
#include "domain/path_text.hpp"

#include <imgui.h>

#include <map>
#include <mutex>

namespace varnwick {
namespace {

std::mutex& memory_lock() {
    static std::mutex m;
    return m;
}

std::map<ImGuiContext*, PaneMemory>& memories() {
    static std::map<ImGuiContext*, PaneMemory> m;
    return m;
}

ImGuiContext* resolve(ImGuiContext* ctx) { return ctx != nullptr ? ctx : ImGui::GetCurrentContext(); }

}  // namespace

PaneMemory& pane_memory(ImGuiContext* ctx) {
    std::lock_guard lock(memory_lock());
    return memories()[resolve(ctx)];
}

void pane_memory_forget(ImGuiContext* ctx) {
    std::lock_guard lock(memory_lock());
    memories().erase(ctx);
}

void open_feedback_set(ImGuiContext* ctx, OpenFeedback feedback) {
    pane_memory(ctx).open_feedback = std::move(feedback);
}

std::optional<OpenFeedback> open_feedback_get(ImGuiContext* ctx) { return pane_memory(ctx).open_feedback; }

void open_feedback_clear(ImGuiContext* ctx) { pane_memory(ctx).open_feedback.reset(); }

bool row_double_click(ImGuiContext* ctx, const ClickDescription& click) {
    return row_double_click(pane_memory(ctx).row_clicks, click);
}

std::optional<unsigned> column_grip_hot(ImGuiContext* ctx, std::uint64_t pane_key) {
    auto& m = pane_memory(ctx).grip_hot;
    auto it = m.find(pane_key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

void column_grip_hot_set(ImGuiContext* ctx, std::optional<unsigned> index, std::uint64_t pane_key) {
    auto& m = pane_memory(ctx).grip_hot;
    if (index) {
        m[pane_key] = *index;
    } else {
        m.erase(pane_key);
    }
}

bool row_click_released(const AreaResponse& response, std::uint64_t row_key) {
    const ImGuiIO& io = ImGui::GetIO();
    PaneMemory& m = pane_memory(nullptr);
    PointerPos release;
    ClickFrame f;
    f.primary_clicked = response.primary_clicked();
    if (!m.frame_releases.empty()) {
        f.primary_releases = m.frame_releases;
        f.toolkit_double = m.frame_double;
    } else if (io.MouseReleased[0]) {
        release = PointerPos{io.MousePos.x, io.MousePos.y};
        f.primary_releases = std::span<const PointerPos>(&release, 1);
        f.toolkit_double = response.toolkit_double;
    }
    f.has_pointer = ImGui::IsMousePosValid();
    f.pointer = PointerPos{io.MousePos.x, io.MousePos.y};
    f.now = ImGui::GetTime();
    f.interval = io.MouseDoubleClickTime;
    f.plain = modifiers_plain();
    return row_click_test(m.row_clicks, f, row_key);
}

void set_frame_primary_releases(std::span<const PointerPos> releases, bool double_click) {
    PaneMemory& m = pane_memory(nullptr);
    m.frame_releases.assign(releases.begin(), releases.end());
    m.frame_double = double_click;
}

int zip_here_get(ImGuiContext* ctx) {
    const auto& z = pane_memory(ctx).zip_here;
    if (!z) return 2;
    return *z ? 1 : 0;
}

void zip_here_set(ImGuiContext* ctx, std::string_view destination, std::string_view packed_folder) {
    pane_memory(ctx).zip_here = paths_equal(destination, packed_folder);
}

bool pane_memory_frame_start(ImGuiContext* ctx, bool click_completed_or_dragging, double now) {
    PaneMemory& m = pane_memory(ctx);
    if (click_completed_or_dragging) row_clicks_advance(m.row_clicks);
    m.frame_releases.clear();
    m.frame_double = false;
    if (m.open_feedback && now - m.open_feedback->started >= kOpenFeedbackSeconds) {
        m.open_feedback.reset();
    }
    return m.open_feedback.has_value();
}

}  // namespace varnwick
