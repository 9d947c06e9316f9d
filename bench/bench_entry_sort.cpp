// The panel's re-sort of a large listing, as the program runs it: the header
// click asks for a new order, a worker sorts positions over packed keys while
// the old order stays on screen, and a frame takes the new order in. Timed
// from the request to the frame that shows the result, for 10,000, 100,000
// and 1,000,000 entries and several keys; every result is checked against
// the one comparison of entries. Goals: under 50 ms at 100,000, under 600 ms
// at 1,000,000; the counter "of_goal" is the time divided by the goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "core/panel.hpp"
#include "domain/file_entry.hpp"

using namespace varnwick;

namespace {

std::vector<FileEntry> make_listing(std::size_t count) {
    std::mt19937_64 rng(42);
    const char* stems[] = {"IMG_", "Report ", "фото_", "Data-", "notes", "Проект ", "backup_", "a"};
    const char* exts[] = {".jpg", ".txt", ".pdf", ".tar.gz", "", ".rs", ".mp4", ".Docx", ".json", ".zip"};
    std::vector<FileEntry> out;
    out.reserve(count + 1);
    out.push_back(parent_entry("/"));
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::string(stems[rng() % std::size(stems)]) + std::to_string(rng() % 1'000'000) +
                           exts[rng() % std::size(exts)];
        EntryInfo info;
        info.is_dir = rng() % 10 == 0;
        info.size = rng() % (1ull << 32);
        info.attributes = (rng() % 3 == 0) ? "RA" : "A";
        if (rng() % 20 != 0) info.modified = static_cast<FileTime>(rng() % (1ull << 56));
        info.created = static_cast<FileTime>(rng() % (1ull << 56));
        info.accessed = static_cast<FileTime>(rng() % 1000);  // many ties
        std::string os_name = "/data/" + name;
        out.push_back(entry_from_info(name, name, std::move(os_name), std::move(info)));
    }
    return out;
}

const EntryList& listing(std::size_t count) {
    static std::map<std::size_t, EntryList> lists;
    auto it = lists.find(count);
    if (it == lists.end()) it = lists.emplace(count, EntryList(make_listing(count))).first;
    return it->second;
}

bool shown_in_order(const Panel& p) {
    if (p.visible.size() != p.entries.size()) return false;
    for (std::size_t k = 1; k < p.visible.size(); ++k) {
        if (entry_compare(p.entries[p.visible[k - 1]], p.entries[p.visible[k]], p.sort_key, p.sort_ascending) > 0)
            return false;
    }
    return true;
}

void BM_PanelResort(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto key = static_cast<SortKey>(state.range(1));
    Panel p;
    p.entries = listing(count);
    for (std::uint32_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.sort_key = key;
    double total_ms = 0;
    for (auto _ : state) {
        // Each round flips the direction, so every round really sorts.
        p.sort_ascending = !p.sort_ascending;
        const auto start = std::chrono::steady_clock::now();
        panel_resort(p);
        // Frames come when the worker asks for one; polling every 0.2 ms
        // stands in for them without taking a core from the sort.
        while (p.view) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            panel_poll(p, false);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total_ms += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    if (!shown_in_order(p)) state.SkipWithError("the panel does not show the entries in order");
    const double goal_ms = count >= 1'000'000 ? 600.0 : count >= 100'000 ? 50.0 : 0.0;
    const double mean_ms = total_ms / static_cast<double>(state.iterations());
    state.counters["ms"] = mean_ms;
    if (goal_ms > 0) state.counters["of_goal"] = mean_ms / goal_ms;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

}  // namespace

BENCHMARK(BM_PanelResort)
    ->ArgsProduct({{10'000, 100'000, 1'000'000},
                   {static_cast<int>(SortKey::Name), static_cast<int>(SortKey::Modified),
                    static_cast<int>(SortKey::Size), static_cast<int>(SortKey::Type)}})
    ->ArgNames({"entries", "key"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
