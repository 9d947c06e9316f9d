// The duplicate scan against the duplicate finders people compare it with,
// in pairs on one tree of photos where many files share a size: `jdupes -r`
// and `rmlint` (goal: at most 1.5 times the faster of them). The scan reads
// every same-size file whole, where both tools first compare a small hash of
// the start of each file; the tree's many same-size files that differ show
// what that costs.
//   bench_duplicates [--rounds N] [--files N]
#include <fstream>
#include <random>
#include <sstream>

#include "infra/duplicates/duplicate_scan.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;

namespace {

// `files` photos in folders of 200, with sizes from 400 values (so about 50
// files share each size) and one file in five a copy of an earlier one.
void make_photo_tree(const std::string& root, long files) {
    std::mt19937 gen(17);
    std::vector<unsigned> seeds;  // of the files made so far; a copy makes one again
    const auto bytes_of = [](unsigned seed) {
        std::mt19937 g(seed);
        std::string bytes(2048 + (g() % 400) * 37, '\0');
        for (char& c : bytes) c = static_cast<char>(g());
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
    int rounds = 5;
    long files = 20000;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--files") files = std::max(1000L, std::atol(args[i + 1].c_str()));
    }
    if (!bench::shell("command -v jdupes >/dev/null && command -v rmlint >/dev/null"))
        bench::fail("jdupes and rmlint are needed (scripts/setup.sh)");
    bench::ScratchFolder scratch;
    const std::string root = scratch.root() + "/photos";
    make_photo_tree(root, files);

    std::size_t ours = 0, theirs = 0;
    const auto scan = [&] {
        auto r = duplicates_run_scan(DuplicateScanRequest{root, "Duplicates", true, true}, CancelFlag{}, {});
        if (!r) bench::fail(r.error().text);
        ours = r->groups.size();
    };
    bench::PairedCase jdupes;
    jdupes.name = "duplicate scan vs jdupes -r";
    jdupes.goal = 1.5;
    jdupes.ours = scan;
    jdupes.theirs = [&] { theirs = listed_groups("jdupes -r -q " + bench::q(root)); };
    jdupes.check = [&](int) { return ours == theirs && ours > 0; };

    bench::PairedCase rmlint;
    rmlint.name = "duplicate scan vs rmlint";
    rmlint.goal = 1.5;
    rmlint.ours = scan;
    rmlint.theirs = [&] {
        theirs = listed_groups("cd " + bench::q(scratch.root()) + " && rmlint -T df -o fdupes:stdout " + bench::q(root) +
                               " 2>/dev/null");
    };
    rmlint.check = [&](int) { return ours == theirs && ours > 0; };

    const bool met_jdupes = bench::run_paired(jdupes, rounds);
    const bool met_rmlint = bench::run_paired(rmlint, rounds);
    // Met when within the goal of the faster tool.
    return met_jdupes || met_rmlint ? 0 : 1;
}
