// The duplicate scan against the duplicate finders people compare it with,
// in pairs on one tree of photos where many files share a size: `jdupes -r`
// and `rmlint` (goal: at most 1.0 times the faster of them, jdupes). About
// 20,000 files and 2.1 GB by default; about 50 files share each size and one
// file in five is a copy of an earlier one, so most same-size files differ
// in their first block. Wall time and CPU seconds are printed for both.
//   bench_duplicates [--rounds N] [--files N] [--kb N]   (--kb: mean file size)
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "app/language.hpp"
#include "cpu_seconds.hpp"
#include "infra/duplicates/duplicate_scan.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;

namespace {

// `files` photos in folders of 200, with sizes from 400 values around
// `mean_kb` (so about 50 files share each size) and one file in five a copy
// of an earlier one.
void make_photo_tree(const std::string& root, long files, long mean_kb) {
    std::mt19937 gen(17);
    std::vector<unsigned> seeds;  // of the files made so far; a copy makes one again
    const long step = std::max(1L, mean_kb * 1024 / 200);
    const auto bytes_of = [step](unsigned seed) {
        std::mt19937 g(seed);
        std::string bytes(static_cast<std::size_t>(2048 + static_cast<long>(g() % 400) * step), '\0');
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const std::uint32_t v = g();
            std::memcpy(bytes.data() + i, &v, 4);
        }
        return bytes;
    };
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/roll" + std::to_string(i / 200);
        if (i % 200 == 0) bench::must("mkdir -p " + bench::q(folder));
        unsigned seed = static_cast<unsigned>(gen());
        if (!seeds.empty() && gen() % 5 == 0) {
            seed = seeds[gen() % seeds.size()];
        } else {
            seeds.push_back(seed);
        }
        std::ofstream(folder + "/IMG_" + std::to_string(i) + ".jpg", std::ios::binary) << bytes_of(seed);
    }
}

// Groups in the blank-line-separated lists both tools print.
std::size_t listed_groups(const std::string& cmd) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) bench::fail("cannot run " + cmd);
    std::size_t groups = 0;
    bool in_group = false;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        const bool blank = line[0] == '\n' || line[0] == '\0';
        if (!blank && !in_group) ++groups;
        in_group = !blank;
    }
    pclose(f);
    return groups;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    long files = 20000, mean_kb = 105;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--files") files = std::max(1000L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--kb") mean_kb = std::max(4L, std::atol(args[i + 1].c_str()));
    }
    if (!bench::shell("command -v jdupes >/dev/null && command -v rmlint >/dev/null"))
        bench::fail("jdupes and rmlint are needed (scripts/setup.sh)");
    bench::ScratchFolder scratch;
    const std::string root = scratch.root() + "/photos";
    make_photo_tree(root, files, mean_kb);
    bench::must("du -sh " + bench::q(root));

    std::size_t ours = 0, theirs = 0;
    const auto scan = [&] {
        auto r = duplicates_run_scan(DuplicateScanRequest{root, "Duplicates", true, true}, CancelFlag{}, {});
        if (!r) bench::fail(word(Language::English, r.error().message));
        ours = r->groups.size();
    };
    bench::PairedCase jdupes;
    jdupes.name = "duplicate scan vs jdupes -r";
    jdupes.goal = 1.0;
    jdupes.ours = scan;
    jdupes.theirs = [&] { theirs = listed_groups("jdupes -r -q " + bench::q(root)); };
    jdupes.check = [&](int) { return ours == theirs && ours > 0; };

    bench::PairedCase rmlint;
    rmlint.name = "duplicate scan vs rmlint";
    rmlint.goal = 1.0;
    rmlint.ours = scan;
    rmlint.theirs = [&] {
        theirs = listed_groups("cd " + bench::q(scratch.root()) + " && rmlint -T df -o fdupes:stdout " + bench::q(root) +
                               " 2>/dev/null");
    };
    rmlint.check = [&](int) { return ours == theirs && ours > 0; };

    const bool met_jdupes = bench::run_paired_with_cpu(jdupes, rounds);
    const bool met_rmlint = bench::run_paired_with_cpu(rmlint, rounds);
    // Met when within the goal of both tools.
    std::printf("%s\n", met_jdupes && met_rmlint ? "all goals met" : "some goals MISSED");
    return met_jdupes && met_rmlint ? 0 : 1;
}
