// Local copy and delete side by side with cp, cp -r and rm -rf, on tmpfs and
// on disk: one 1 GiB file, and a tree of 50,000 small files in 500 folders.
// The program's side is the job worker the queue runs (measuring walk
// included). Every round runs both sides in alternating order after a warm-up
// pair that is not counted, with a sync before each timed run; every result
// is checked with cmp or diff -r; the ratio judged is the median of the
// rounds' ratios. Goals: big file ≤ 1.1× cp, small files
// ≤ 1.3× cp -r, delete ≤ 1.2× rm -rf. Other work on the machine disturbs the
// times; read the ratios as a paired comparison, not as absolute figures.
//
//   bench_fsops [--rounds N] [--only tmpfs|disk]
//   bench_fsops --once copy SOURCE TARGET     one copy job (for strace -c -f)
//   bench_fsops --once delete PATH            one delete job
//   bench_fsops --make-tree FOLDER            the small-file tree alone
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "infra/fsops/workers.hpp"

using namespace varnwick;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

bool shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
void must(const std::string& cmd) {
    if (!shell(cmd)) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(2);
    }
}
std::string q(const std::string& path) { return "'" + path + "'"; }

// 50,000 files of 0 to 4 KiB in 500 folders, 25 of them one level deeper.
void make_tree(const std::string& root) {
    must("mkdir -p " + q(root));
    std::string content(4096, 'x');
    for (int d = 0; d < kFolders; ++d) {
        std::string dir = root + (d % 20 == 0 ? "/nest/d" : "/d") + std::to_string(d);
        must("mkdir -p " + q(dir));
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::ofstream out(dir + "/file" + std::to_string(f) + ".txt", std::ios::binary);
            const std::size_t size = static_cast<std::size_t>((d * 131 + f * 977) % 4097);
            out.write(content.data(), static_cast<std::streamsize>(size));
            out << d << '/' << f;
        }
    }
}

bool copy_job(const std::string& source, const std::string& target) {
    JobProgress progress;
    progress.byte_progress = true;
    auto out = job_worker_copy(CopyJob{{source}, target, false})(progress);
    if (!out.ok()) std::fprintf(stderr, "copy failed: %s\n", out.error().text.c_str());
    return out.ok();
}

bool delete_job(const std::string& path) {
    JobProgress progress;
    auto out = job_worker_delete(DeleteJob{{path}})(progress);
    if (!out.ok()) std::fprintf(stderr, "delete failed: %s\n", out.error().text.c_str());
    return out.ok();
}

double timed(const std::function<bool()>& work) {
    must("sync");
    const auto t = Clock::now();
    if (!work()) std::exit(3);
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Case {
    const char* name;
    double goal;
    std::function<void()> prepare;  // untimed, before each round
    std::function<bool()> ours;
    std::function<bool()> theirs;
    std::function<bool()> check;    // after both sides ran
    std::function<void()> cleanup;  // untimed, after the check
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// True when the goal is met.
bool run_case(const std::string& place, const Case& c, int rounds) {
    std::vector<double> ours, theirs;
    for (int r = 0; r <= rounds; ++r) {  // round 0 warms the caches and is not counted
        const bool ours_first = r % 2 == 0;
        double a = 0, b = 0;
        if (c.prepare) c.prepare();
        for (int side = 0; side < 2; ++side) {
            const bool run_ours = (side == 0) == ours_first;
            (run_ours ? a : b) = timed(run_ours ? c.ours : c.theirs);
        }
        if (!c.check()) {
            std::fprintf(stderr, "%s %s: the results differ\n", place.c_str(), c.name);
            std::exit(4);
        }
        if (c.cleanup) c.cleanup();
        if (r == 0) continue;
        ours.push_back(a);
        theirs.push_back(b);
    }
    // Each round's own ratio, so that a round disturbed by other work on the
    // machine moves the median little; the ratio of the sums is shown beside.
    std::vector<double> ratios;
    double sum_a = 0, sum_b = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ratios.push_back(ours[i] / theirs[i]);
        sum_a += ours[i];
        sum_b += theirs[i];
    }
    const double ratio = median(ratios);
    const bool met = ratio <= c.goal;
    std::printf("%-6s %-12s ours %8.1f ms  theirs %8.1f ms (medians)  ratio %.2f (of sums %.2f)  goal <= %.1f  %s\n",
                place.c_str(), c.name, 1000 * median(ours), 1000 * median(theirs), ratio, sum_a / sum_b, c.goal,
                met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

bool run_place(const std::string& place, const std::string& base, int rounds) {
    std::string tmpl = base + "/varnwick-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return false;
    }
    const std::string root = tmpl;
    const std::string big = root + "/big.bin", small = root + "/small";
    // Real data (not a sparse file), so both sides move every byte.
    must("head -c 1073741824 /dev/urandom > " + q(big));
    make_tree(small);
    const std::string a = root + "/a", b = root + "/b";
    auto remove_both = [&] { must("rm -rf " + q(a) + " " + q(b)); };
    const std::vector<Case> cases = {
        {"big file", 1.1, nullptr, [&] { return copy_job(big, a); }, [&] { return shell("cp " + q(big) + " " + q(b)); },
         [&] { return shell("cmp -s " + q(big) + " " + q(a)) && shell("cmp -s " + q(big) + " " + q(b)); }, remove_both},
        {"small files", 1.3, nullptr, [&] { return copy_job(small, a); },
         [&] { return shell("cp -r " + q(small) + " " + q(b)); },
         [&] { return shell("diff -r -q " + q(small) + " " + q(a)) && shell("diff -r -q " + q(small) + " " + q(b)); },
         remove_both},
        {"delete", 1.2, [&] { must("cp -r " + q(small) + " " + q(a) + " && cp -r " + q(small) + " " + q(b)); },
         [&] { return delete_job(a); }, [&] { return shell("rm -rf " + q(b)); },
         [&] { return ::access(a.c_str(), F_OK) != 0 && ::access(b.c_str(), F_OK) != 0; }, nullptr},
    };
    bool all = true;
    for (const Case& c : cases) all = run_case(place, c, rounds) && all;
    must("rm -rf " + q(root));
    return all;
}

bool on_tmpfs(const std::string& path) {
    struct statfs s {};
    return ::statfs(path.c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--once" && args[1] == "copy") return copy_job(args[2], args[3]) ? 0 : 1;
    if (args.size() == 3 && args[0] == "--once" && args[1] == "delete") return delete_job(args[2]) ? 0 : 1;
    if (args.size() == 2 && args[0] == "--make-tree") {
        make_tree(args[1]);
        return 0;
    }
    int rounds = 4;
    std::string only;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--only") only = args[i + 1];
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string disk = tmp && tmp[0] == '/' ? tmp : "/var/tmp";
    bool all = true;
    if (only != "disk") {
        if (on_tmpfs("/dev/shm"))
            all = run_place("tmpfs", "/dev/shm", rounds) && all;
        else
            std::printf("tmpfs: /dev/shm is not tmpfs here, skipped\n");
    }
    if (only != "tmpfs") {
        if (!on_tmpfs(disk))
            all = run_place("disk", disk, rounds) && all;
        else
            std::printf("disk: %s is tmpfs, skipped (set TMPDIR to a folder on disk)\n", disk.c_str());
    }
    return all ? 0 : 1;
}
