// The Find files window while a search brings 1,000,000 hits: the interface
// thread's work of each frame (taking the batches off the channel, the
// display order, the dialog with its visible rows) measured frame by frame,
// in found order and sorted by each column both ways while the hits arrive, and once
// they are all there with the list scrolled to the middle. Goal: every frame
// within one frame of a 60 Hz display (16.7 ms). Sorted by name, the arriving case
// runs twice, paired: with the sort names the search thread makes with each
// batch, and with batches that bring none (the interface thread folds every
// name then). A batch larger than a frame merges is taken over the next
// frames: the frames after the last batch until every hit is in the order
// are printed too. Prints a verdict per case and the machine's load, and
// ends with status 1 when a goal is missed.
//   bench_find_results [--hits N] [--batches N] [--only TEXT]
// --only runs the cases whose name holds TEXT (for profiling one of them).
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_frame.hpp"
#include "app/find/find_state.hpp"
#include "app/find/find_window.hpp"
#include "headless_ui.hpp"

using namespace varnwick;

namespace {

constexpr double kFrameGoalMs = 1000.0 / 60.0;

SearchHit made_up_hit(std::size_t i) {
    SearchHit hit;
    hit.path = "/data/projects/p" + std::to_string(i / 5000) + "/src/d" + std::to_string(i / 100) + "/файл-" +
               std::to_string((i * 7919) % 1000003) + (i % 3 == 0 ? ".txt" : ".cpp");
    if (i % 11 == 0) hit.member = "inner/" + std::to_string(i) + ".md";
    hit.size = (i * 37) % 100000;
    hit.modified = FileTime{133000000000000000} + static_cast<FileTime>(i);
    hit.is_dir = i % 50 == 0;
    return hit;
}

struct FrameTimes {
    std::vector<double> ms;
    std::size_t worst_frame = 0;
    // The worst frame's parts: taking the batches, the order, the drawing.
    double worst_poll = 0, worst_order = 0, worst_draw = 0;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// One frame as the dialog draws it, minus the application around it.
void one_frame(FindState& state, FrameTimes* times = nullptr) {
    const auto t0 = Clock::now();
    ImGui::NewFrame();
    if (state.run) search_poll(*state.run);
    const auto t1 = Clock::now();
    find_results_sorted_order(state);
    const auto t2 = Clock::now();
    FindWindowInputs inputs;
    inputs.max_width = 1000;
    inputs.max_height = 800;
    FindAction action = FindAction::None;
    DialogFrame frame{"find", inputs.max_width, 18, 16, false};
    frame.show(ImGui::GetCurrentContext(), [&] { find_results_window(state, inputs, action); });
    ImGui::Render();
    const auto t3 = Clock::now();
    if (!times) return;
    const double whole = ms_between(t0, t3);
    if (times->ms.empty() || whole > times->worst()) {
        times->worst_poll = ms_between(t0, t1);
        times->worst_order = ms_between(t1, t2);
        times->worst_draw = ms_between(t2, t3);
        times->worst_frame = times->ms.size();
    }
    times->ms.push_back(whole);
}

bool report(const char* name, FrameTimes& times, int catch_up = 0) {
    const double worst = times.worst();
    const std::size_t worst_frame = times.worst_frame;
    const double median = times.median();
    const bool met = worst <= kFrameGoalMs;
    std::printf("%-44s frames %4zu  median %7.2f ms  worst %7.2f ms (frame %zu: poll %.2f, order %.2f, draw %.2f)  "
                "catch-up %d  goal %.1f ms: %s\n",
                name, times.ms.size(), median, worst, worst_frame, times.worst_poll, times.worst_order,
                times.worst_draw, catch_up, kFrameGoalMs, met ? "met" : "NOT met");
    return met;
}

void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// The hits arrive in `batches` batches, one per frame, as the worker's
// reports bring them (with their sort names unless `bare`); the last frames
// draw the full list.
// `column` as the header's: 0 name … 4 modified; none for found order.
bool arriving(const char* name, std::size_t hits, std::size_t batches, std::optional<std::uint8_t> column,
              bool ascending, bool bare = false) {
    auto state = find_state_new(false);
    auto channel = make_channel<SearchEvent>();
    state->run = std::make_unique<SearchRun>(std::move(channel.receiver), CancelFlag());
    if (column) {
        state->sort_key = *column;
        state->sort_dir = ascending ? 1 : 0;
    }
    for (int warm = 0; warm < 3; ++warm) one_frame(*state);
    FrameTimes times;
    const std::size_t per_batch = (hits + batches - 1) / batches;
    std::size_t sent = 0;
    while (sent < hits) {
        const std::size_t end = std::min(hits, sent + per_batch);
        std::vector<SearchHit> batch;
        batch.reserve(end - sent);
        for (; sent < end; ++sent) batch.push_back(made_up_hit(sent));
        channel.sender.send(SearchEvent(bare ? SearchFound{std::move(batch), {}, {}} : search_found(std::move(batch))));
        channel.sender.send(SearchEvent(SearchProgress{"/data/projects", sent, sent / 100}));
        one_frame(*state, &times);
    }
    channel.sender.send(SearchEvent(SearchDone{0}));
    int catch_up = 0;
    for (int f = 0; (f < 30 || state->order.size() < hits) && f < 100000; ++f) {
        if (state->order.size() < hits) ++catch_up;
        one_frame(*state, &times);
    }
    return report(name, times, catch_up);
}

// Every hit there, the run done, the selection moved to the middle (the list
// scrolls there) and then a page down per frame.
bool scrolled(const char* name, std::size_t hits, std::optional<std::uint8_t> column) {
    auto state = find_state_new(false);
    auto channel = make_channel<SearchEvent>();
    state->run = std::make_unique<SearchRun>(std::move(channel.receiver), CancelFlag());
    if (column) {
        state->sort_key = *column;
        state->sort_dir = 1;
    }
    std::vector<SearchHit> all;
    all.reserve(hits);
    for (std::size_t i = 0; i < hits; ++i) all.push_back(made_up_hit(i));
    channel.sender.send(SearchEvent(search_found(std::move(all))));
    channel.sender.send(SearchEvent(SearchDone{0}));
    one_frame(*state);  // takes the hits and orders them once
    state->selected = hits / 2;
    state->scroll_to_selected = true;
    FrameTimes times;
    for (int f = 0; f < 120; ++f) {
        one_frame(*state, &times);
        state->selected = std::min<std::uint64_t>(hits - 1, state->selected + 15);
        state->scroll_to_selected = true;
    }
    return report(name, times);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t hits = 1'000'000;
    std::size_t batches = 200;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--hits") hits = std::max<std::size_t>(1000, std::strtoull(argv[i + 1], nullptr, 10));
        if (arg == "--batches") batches = std::max<std::size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        if (arg == "--only") only = argv[i + 1];
    }
    bench::HeadlessUi ui;
    std::printf("%zu hits, %zu batches while arriving\n", hits, batches);
    print_load("before");
    bool met = true;
    auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    if (wanted("arriving, found order")) met &= arriving("arriving, found order", hits, batches, std::nullopt, true);
    static const char* const kColumns[] = {"name", "folder", "type", "size", "modified"};
    for (std::uint8_t column = 0; column < 5; ++column) {
        for (const bool ascending : {true, false}) {
            const std::string name = std::string("arriving, sorted by ") + kColumns[column] +
                                     (ascending ? ", ascending" : ", descending");
            if (wanted(name)) met &= arriving(name.c_str(), hits, batches, column, ascending);
        }
        // Paired with the one above: the same sort when the batches bring
        // no sort names and the interface thread folds every name.
        const char* bare = "arriving, sorted by name, names folded here";
        if (column == 0 && wanted(bare)) arriving(bare, hits, batches, 0, true, true);
    }
    if (wanted("all there, found order, paging")) met &= scrolled("all there, found order, paging", hits, std::nullopt);
    if (wanted("all there, sorted by name, paging")) met &= scrolled("all there, sorted by name, paging", hits, 0);
    if (wanted("all there, sorted by folder, paging")) met &= scrolled("all there, sorted by folder, paging", hits, 1);
    print_load("after");
    return met ? 0 : 1;
}
