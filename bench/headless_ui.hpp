#pragma once
// What the benchmarks of interface frames share: a toolkit context with the
// program's fonts in a built atlas and a fixed display, a window that takes
// every request and does nothing, folders of many made-up entries and the
// frame that draws two panes of them.
#include <imgui.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "app/panes/central_area.hpp"
#include "app/panes/row_state.hpp"
#include "app/widget_memory.hpp"
#include "domain/file_entry.hpp"

namespace varnwick::bench {

class NullWindow final : public WindowControl {
public:
    double clock = 0;
    double now() const override { return clock; }
    void repaint() override {}
    void repaint_after(double) override {}
    void cancel_close() override {}
    void request_close() override {}
    void set_title(const std::string&) override {}
    void show_and_raise() override {}
    void hide() override {}
    RepaintNotifier notifier() const override { return {}; }
};

// A 1400 × 860 display at 60 frames a second, no saved layout.
class HeadlessUi {
public:
    HeadlessUi() : atlas_(std::make_unique<ImFontAtlas>()) {
        load_fonts(atlas_.get(), "");
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
        ctx_ = ImGui::CreateContext(atlas_.get());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1400, 860);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~HeadlessUi() {
        widget_memory().clear();
        ImGui::DestroyContext(ctx_);
        forget_fonts(atlas_.get());
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImFontAtlas* atlas() const { return atlas_.get(); }

private:
    std::unique_ptr<ImFontAtlas> atlas_;
    ImGuiContext* ctx_ = nullptr;
};

// A made-up entry of a benchmark folder: its name and whether it is a folder.
struct MadeUpEntry {
    std::string name;
    bool is_dir = false;
};

// A tab on `location` with ".." and `count` entries from `entry_at`, sizes
// and times growing with the index; the cursor on "..", to be scrolled to.
inline Panel tab_of_made_up_entries(const std::string& location, std::size_t count,
                                    const std::function<MadeUpEntry(std::size_t)>& entry_at) {
    Panel p;
    p.location = location;
    std::vector<FileEntry> entries;
    entries.reserve(count + 1);
    entries.push_back(parent_entry("/"));
    for (std::size_t i = 0; i < count; ++i) {
        MadeUpEntry made = entry_at(i);
        EntryInfo info;
        info.size = i * 37;
        info.modified = kUnixEpochFileTime + static_cast<FileTime>(i) * 10'000'000;
        info.is_dir = made.is_dir;
        entries.push_back(entry_from_info(made.name, made.name, location + "/" + made.name, info));
    }
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.scroll_to_cursor = true;
    p.file_count = count;
    return p;
}

// The central pane area of a 1400 × 860 window with two panes side by side
// and no dialog; `draw` makes one whole frame of it.
class TwoPaneFrame {
public:
    std::array<PaneState, 2> panes;

    TwoPaneFrame(Panel left, Panel right) {
        panes[0].tabs.push_back(std::move(left));
        panes[1].tabs.push_back(std::move(right));
    }

    void draw() {
        ImGui::NewFrame();
        pane_memory_frame_start(false, ImGui::GetTime());
        CentralPanes c{active_,  true,
                       false,    quick_view_side_,
                       panes,    {&left_widths_, &right_widths_},
                       {},       rects_,
                       drops_,   drag_,
                       pending_, nullptr,
                       {},       {}};
        central_panes_show(ImRect(0, 30, 1400, 808), c, true);
        ImGui::Render();
        pending_.clear();
    }

private:
    unsigned active_ = 0;
    unsigned quick_view_side_ = 1;
    ColumnWidths left_widths_ = default_column_widths;
    ColumnWidths right_widths_ = default_column_widths;
    std::array<std::optional<ImRect>, 2> rects_;
    std::array<std::optional<PaneDropReport>, 2> drops_;
    std::optional<DragOutRequest> drag_;
    std::vector<Command> pending_;
};

}  // namespace varnwick::bench
