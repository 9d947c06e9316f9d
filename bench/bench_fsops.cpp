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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "infra/fsops/workers.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;
using bench::shell;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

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
    if (!out.ok()) std::fprintf(stderr, "copy failed: %s\n", word(Language::English, out.error().message).c_str());
    return out.ok();
}

bool delete_job(const std::string& path) {
    JobProgress progress;
    auto out = job_worker_delete(DeleteJob{{path}})(progress);
    if (!out.ok()) std::fprintf(stderr, "delete failed: %s\n", word(Language::English, out.error().message).c_str());
    return out.ok();
}

// A side of a round; a failed job or tool ends the run.
std::function<void()> needed(std::function<bool()> work) {
    return [work = std::move(work)] {
        if (!work()) std::exit(3);
    };
}

bool run_place(const std::string& place, const std::string& base, int rounds) {
    const bench::ScratchFolder scratch(base);
    const std::string& root = scratch.root();
    const std::string big = root + "/big.bin", small = root + "/small";
    // Real data (not a sparse file), so both sides move every byte.
    must("head -c 1073741824 /dev/urandom > " + q(big));
    make_tree(small);
    const std::string a = root + "/a", b = root + "/b";
    auto remove_both = [&] { must("rm -rf " + q(a) + " " + q(b)); };
    // Both sides' outputs against the source, compared by an outside tool.
    auto both_match = [&](const std::string& tool, const std::string& source) {
        return [=](int) {
            return shell(tool + " " + q(source) + " " + q(a)) && shell(tool + " " + q(source) + " " + q(b));
        };
    };
    const bench::PairedCase cases[] = {
        {.name = place + " big file",
         .goal = 1.1,
         .prepare = nullptr,
         .ours = needed([&] { return copy_job(big, a); }),
         .theirs = needed([&] { return shell("cp " + q(big) + " " + q(b)); }),
         .check = both_match("cmp -s", big),
         .cleanup = remove_both},
        {.name = place + " small files",
         .goal = 1.3,
         .prepare = nullptr,
         .ours = needed([&] { return copy_job(small, a); }),
         .theirs = needed([&] { return shell("cp -r " + q(small) + " " + q(b)); }),
         .check = both_match("diff -r -q", small),
         .cleanup = remove_both},
        {.name = place + " delete",
         .goal = 1.2,
         .prepare = [&] { must("cp -r " + q(small) + " " + q(a) + " && cp -r " + q(small) + " " + q(b)); },
         .ours = needed([&] { return delete_job(a); }),
         .theirs = needed([&] { return shell("rm -rf " + q(b)); }),
         .check = [&](int) { return ::access(a.c_str(), F_OK) != 0 && ::access(b.c_str(), F_OK) != 0; },
         .cleanup = nullptr},
    };
    bool all = true;
    for (const bench::PairedCase& c : cases) all = bench::run_paired(c, rounds) && all;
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
