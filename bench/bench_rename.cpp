// Multi-rename at 10,000 files:
// - the preview the dialog recomputes on every change of its input (masks
//   parsed, names made and checked, conflicts found, targets looked up on
//   disk), goal: under 50 ms, one frame;
// - the whole rename (preview and batch) side by side with a shell loop of
//   `mv -n` counting from 1 as the mask's counter does, goal ≤ 1.0×; both
//   sides' names are compared with `ls | od -c`.
// Other work on the machine disturbs the times; read the ratio as a paired
// comparison.
//
//   bench_rename [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "domain/rename_preview.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "platform/file_ops.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;
using bench::shell;

namespace {

constexpr int kFiles = 10'000;

void make_files(const std::string& folder) {
    must("mkdir -p " + q(folder));
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/фото %05d.jpg", i);
        std::ofstream(folder + name) << i;
    }
}

std::vector<RenameItem> items_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // The order `for f in *` takes them in: these names sort alike by bytes and by collation.
    std::sort(names.begin(), names.end());
    std::vector<RenameItem> items;
    for (auto& n : names) items.push_back(RenameItem{folder + "/" + n, 0, std::nullopt, false});
    return items;
}

RenameSettings italy() {
    RenameSettings s;
    s.name_mask = "Italy 2024 - [C:5]";
    return s;
}

RenamePreview preview_of(const std::vector<RenameItem>& items, const RenameSettings& s) {
    return rename_preview(items, {}, s, [](const std::string& p) { return platform::name_exists(p); });
}

bool rename_all(const std::string& folder) {
    const auto items = items_in(folder);
    const auto preview = preview_of(items, italy());
    const auto* rows = std::get_if<std::vector<RenameRow>>(&preview);
    if (!rows) return false;
    std::vector<RenamePair> pairs;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if ((*rows)[i].problem) return false;
        if ((*rows)[i].changed) pairs.emplace_back(items[i].path, rename_target_path(items[i].path, (*rows)[i].new_name));
    }
    auto done = fsops_rename_batch(pairs);
    if (!done) std::fprintf(stderr, "rename failed: %s\n", done.error().text.c_str());
    return done.ok();
}

bool preview_in_a_frame(const std::string& folder) {
    const auto items = items_in(folder);
    std::vector<double> times;
    // Each run as one typed character changes the mask.
    const char* masks[] = {"I", "It", "Ita", "Ital", "Italy", "Italy [C", "Italy [C:", "Italy [C:3]", "[N]_[C:3]",
                           "[U][N]"};
    for (const char* mask : masks) {
        RenameSettings s;
        s.name_mask = mask;
        const auto start = std::chrono::steady_clock::now();
        const auto preview = preview_of(items, s);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const double worst = times.back();
    std::printf("%-22s median %6.1f ms  worst %6.1f ms  goal < 50 ms  %s\n", "preview 10,000", 1000 * times[times.size() / 2],
                1000 * worst, worst < 0.05 ? "met" : "MISSED");
    std::fflush(stdout);
    return worst < 0.05;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int rounds = 2;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
    }
    bench::ScratchFolder scratch;
    const std::string a = scratch.root() + "/a", b = scratch.root() + "/b";
    make_files(a);
    bool all = preview_in_a_frame(a);
    const std::string loop =
        "cd " + q(b) + " && n=1 && for f in *; do mv -n -- \"$f\" \"$(printf 'Italy 2024 - %05d.jpg' $n)\"; "
        "n=$((n+1)); done";
    const bench::PairedCase c{
        .name = "rename 10,000",
        .goal = 1.0,
        .prepare = [&] { must("rm -rf " + q(a) + " " + q(b)); make_files(a); must("cp -r " + q(a) + " " + q(b)); },
        .ours = [&] { if (!rename_all(a)) std::exit(3); },
        .theirs = [&] { if (!shell(loop)) std::exit(3); },
        .check = [&](int) {
            const std::string x = scratch.root() + "/a.od", y = scratch.root() + "/b.od";
            return shell("(cd " + q(a) + " && ls | od -c) > " + q(x) + " && (cd " + q(b) + " && ls | od -c) > " + q(y) +
                         " && cmp -s " + q(x) + " " + q(y) + " && [ $(ls " + q(a) + " | wc -l) = " +
                         std::to_string(kFiles) + " ]");
        },
        .cleanup = nullptr,
    };
    all = bench::run_paired(c, rounds) && all;
    return all ? 0 : 1;
}
