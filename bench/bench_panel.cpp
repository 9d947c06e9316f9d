// What the interface thread spends on a panel of 10,000, 100,000 and
// 1,000,000 entries for: taking a refresh in (with and without marks to carry
// over), select all, invert, the selected-size sum, and asking for a re-sort
// plus the frame that takes the new order in. The listing comes from an
// in-memory folder on the listing thread, as a provider delivers it; the
// work on other threads is not counted. Each round is timed by the wall clock
// and by the interface thread's own processor time; on a busy machine the
// first also counts the time the thread waited for a core. Goal: each under
// 2 ms at any size; "of_goal" is the slowest round's processor time divided
// by 2 ms.
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <optional>

#include <chrono>
#include <map>
#include <thread>

#include "app/panes/status_line.hpp"
#include "core/panel.hpp"

using namespace varnwick;

namespace {

using Clock = std::chrono::steady_clock;

class MemoryFolder final : public FsProvider {
public:
    explicit MemoryFolder(std::size_t count) : count_(count) {}
    Result<std::vector<FileEntry>> list_folder_fresh(const Location& l, const CancelFlag& c) const override {
        return list_folder(l, c, true);
    }
    Result<std::vector<FileEntry>> list_folder(const Location& location, const CancelFlag&, bool) const override {
        std::vector<FileEntry> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) {
            EntryInfo info;
            info.is_dir = i % 50 == 0;
            info.size = info.is_dir ? 0 : (i * 7919) % 100'000;
            info.modified = kUnixEpochFileTime + static_cast<FileTime>(i % 86'400) * 10'000'000;
            info.attributes = "A";
            std::string name = (info.is_dir ? "folder_" : "file_") + std::to_string(i * 7919 % count_) + ".dat";
            out.push_back(entry_from_info(name, name, location + "/" + name, std::move(info)));
        }
        return out;
    }
    std::optional<EntryInfo> metadata(const Location&) const override { return std::nullopt; }
    std::optional<Message> check_folder(const Location&) const override { return std::nullopt; }
    std::vector<Location> list_drives() const override { return {"/"}; }
    std::optional<VolumeSpace> volume_space(const Location&) const override { return VolumeSpace{1, 1}; }
    std::optional<FolderSize> folder_size(const Location&, const CancelFlag&) const override { return FolderSize{}; }

private:
    std::size_t count_;
};

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and processor time of one stretch of the interface thread, in ms.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost& at_least(const Cost& o) {
        wall = std::max(wall, o.wall);
        cpu = std::max(cpu, o.cpu);
        return *this;
    }
};

template <class F>
Cost cost_of(F&& work) {
    const auto wall = Clock::now();
    const double cpu = thread_cpu_ms();
    work();
    return Cost{std::chrono::duration<double, std::milli>(Clock::now() - wall).count(), thread_cpu_ms() - cpu};
}

// Polls like frames do until nothing runs; the costliest single poll.
Cost settle(Panel& p) {
    Cost longest;
    while (p.listing || p.view) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        longest.at_least(cost_of([&] { panel_poll(p, false); }));
    }
    return longest;
}

Panel& panel_of(std::size_t count) {
    static std::map<std::size_t, Panel> panels;
    auto it = panels.find(count);
    if (it == panels.end()) {
        PanelServices services;
        services.provider = std::make_shared<MemoryFolder>(count);
        it = panels.emplace(count, panel_new("/big", false, services)).first;
        settle(it->second);
    }
    return it->second;
}

enum class Op { RefreshTakeIn, RefreshTakeInMarked, SelectAll, Invert, SelectedSum, ResortRequest };

// One round of an operation: the interface thread's costliest stretch in
// it; nothing when its result is wrong.
std::optional<Cost> round_of(Panel& p, Op op) {
    switch (op) {
        case Op::RefreshTakeIn:
        case Op::RefreshTakeInMarked: {
            p.selection.clear();
            if (op == Op::RefreshTakeInMarked) panel_select_all(p);
            Cost c = cost_of([&] { panel_refresh(p); });
            c.at_least(settle(p));
            if (op == Op::RefreshTakeInMarked && p.selection.size() + 1 != p.entries.size()) return std::nullopt;
            return c;
        }
        case Op::SelectAll:
            return cost_of([&] { panel_select_all(p); });
        case Op::Invert:
            return cost_of([&] { panel_invert_selection(p); });
        case Op::SelectedSum:
            return cost_of([&] { benchmark::DoNotOptimize(status_selected_bytes(p)); });
        case Op::ResortRequest: {
            p.sort_ascending = !p.sort_ascending;
            Cost c = cost_of([&] { panel_resort(p); });
            return c.at_least(settle(p));
        }
    }
    return Cost{};
}

// The sum the status line shows, counted the slow way.
std::uint64_t counted_sum(const Panel& p) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (p.selection.contains(i)) sum += p.entries[i].size;
    return sum;
}

void BM_PanelInterfaceThread(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto op = static_cast<Op>(state.range(1));
    Panel& p = panel_of(count);
    if (op == Op::Invert || op == Op::SelectedSum) panel_select_range(p, 0, p.visible.size() / 3);
    Cost slowest;
    for (auto _ : state) {
        const auto cost = round_of(p, op);
        if (!cost) {
            state.SkipWithError("the marks were not carried over");
            break;
        }
        slowest.at_least(*cost);
        state.SetIterationTime(cost->wall / 1000.0);
    }
    if (status_selected_bytes(p) != counted_sum(p)) state.SkipWithError("the selected size is wrong");
    p.selection.clear();
    state.counters["slowest_wall_ms"] = slowest.wall;
    state.counters["slowest_cpu_ms"] = slowest.cpu;
    state.counters["of_goal"] = slowest.cpu / 2.0;
}

}  // namespace

BENCHMARK(BM_PanelInterfaceThread)
    ->ArgsProduct({{10'000, 100'000, 1'000'000},
                   {static_cast<int>(Op::RefreshTakeIn), static_cast<int>(Op::RefreshTakeInMarked),
                    static_cast<int>(Op::SelectAll), static_cast<int>(Op::Invert), static_cast<int>(Op::SelectedSum),
                    static_cast<int>(Op::ResortRequest)}})
    ->ArgNames({"entries", "op"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
