// Find files against the tools people compare it with, in pairs on one tree
// (medians of the rounds, the order reversed every round, the ratio balanced
// over the two orders as balanced_rounds.hpp says, CPU seconds beside
// the wall time; each case prints its verdict):
//   - a name search of 200,000 files against `rg --files -g` (goal: no slower),
//     warm and cold, with `find -name` beside it for reference;
//   - a contents search of the same tree (about 1 GB of text) against
//     `rg -l -F` (goal: no slower), warm and cold, with `grep -rlF` beside it;
//   - a contents search under a ZIP archive given as the root against the
//     same search of the files unpacked (goal: at most 3 times as long; the
//     archive's folders are listed one at a time, though the members of a
//     ZIP are read side by side as the files are);
//   - the cancel latency: from setting the cancel flag in the middle of a
//     walk to the run's end (goal: 100 ms), in a name walk, a contents walk
//     and a long read.
// Cold rounds drop the page cache before each side's run, which needs root;
// without it they are skipped and say so.
//   bench_search [--rounds N] [--files N] [--file-kb N] [--members N] [--only TEXT] [--tree DIR]
// (--tree: a tree an earlier run made with --keep-tree DIR, reused as it is.)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "balanced_rounds.hpp"
#include "infra/search/search_run.hpp"
#include "infra/services/file_services.hpp"
#include "scratch_folder.hpp"

using namespace varnwick;

namespace {

std::size_t search_count(SearchRequest request) {
    auto started = search_start(std::move(request), RepaintNotifier(),
                                SearchServices{fs_services_create(RepaintNotifier()).provider});
    if (auto* error = std::get_if<Message>(&started)) bench::fail(*error);
    auto run = std::get<std::unique_ptr<SearchRun>>(std::move(started));
    while (run->running) {
        search_poll(*run);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return run->hits.size();
}

// Starts the search, lets it run `after`, sets the cancel flag and waits for
// the run to end; the milliseconds from the flag to the end.
double cancel_latency_ms(SearchRequest request, std::chrono::milliseconds after) {
    auto started = search_start(std::move(request), RepaintNotifier(),
                                SearchServices{fs_services_create(RepaintNotifier()).provider});
    if (auto* error = std::get_if<Message>(&started)) bench::fail(*error);
    auto run = std::get<std::unique_ptr<SearchRun>>(std::move(started));
    std::this_thread::sleep_for(after);
    search_poll(*run);
    if (!run->running) bench::fail("the search ended before it could be cancelled; give it a larger tree");
    const auto t0 = std::chrono::steady_clock::now();
    run->cancel.cancel();
    while (run->running) {
        search_poll(*run);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The flag is set 150 ms in; for a walk that ends sooner on a fast machine,
// a quarter into the whole walk (timed by a first run) instead.
bool cancel_case(const char* name, const SearchRequest& request, int rounds, bool time_whole_walk) {
    constexpr double kGoalMs = 100;
    auto after = std::chrono::milliseconds(150);
    if (time_whole_walk) {
        const auto t0 = std::chrono::steady_clock::now();
        search_count(request);
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        after = std::clamp(whole / 4, std::chrono::milliseconds(5), after);
    }
    double worst = 0;
    for (int r = 0; r < rounds; ++r) worst = std::max(worst, cancel_latency_ms(request, after));
    const bool met = worst <= kGoalMs;
    std::printf("cancel latency, %-28s worst of %d: %7.2f ms (cancelled %lld ms in)  goal %.0f ms: %s\n", name, rounds,
                worst, static_cast<long long>(after.count()), kGoalMs, met ? "met" : "MISSED");
    return met;
}

std::size_t output_lines(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) bench::fail("cannot run " + command);
    std::size_t lines = 0;
    for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
    pclose(pipe);
    return lines;
}

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

bool can_drop_caches() { return ::geteuid() == 0 && ::access("/proc/sys/vm/drop_caches", W_OK) == 0; }

void drop_caches() {
    bench::must("sync");
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Our side runs in this process (its CPU time counts every thread of it); a
// tool runs as a child (its CPU time is what the children used meanwhile).
Timing timed(const std::function<void()>& work, bool child, bool cold) {
    if (cold) {
        drop_caches();
    } else {
        bench::must("sync");
    }
    const int who = child ? RUSAGE_CHILDREN : RUSAGE_SELF;
    const double cpu0 = cpu_seconds(who);
    const auto t0 = std::chrono::steady_clock::now();
    work();
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = cpu_seconds(who) - cpu0;
    return t;
}

using bench::median_of;

struct Side {
    std::string name;
    std::function<void()> work;
    bool child = true;
};

struct Case {
    std::string name;
    double goal = 1.0;  // the largest balanced ratio ours / the judged side's that meets it
    bool cold = false;
    Side ours;
    Side judged;               // the side the goal is set against
    std::vector<Side> others;  // shown for reference, not judged
    std::function<bool()> check;  // after each round: the outputs agree
};

// A warm-up round, then `rounds` paired rounds (made even), the order
// reversed every round. Prints each round and the medians with the verdict.
bool run_case(const Case& c, int asked_rounds) {
    const int rounds = bench::balanced_rounds(asked_rounds);
    std::vector<const Side*> sides{&c.ours, &c.judged};
    for (const Side& s : c.others) sides.push_back(&s);
    std::vector<std::vector<Timing>> times(sides.size());
    for (int round = 0; round <= rounds; ++round) {
        std::vector<Timing> now(sides.size());
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
            now[i] = timed(sides[i]->work, sides[i]->child, c.cold);
        }
        if (c.check && !c.check()) bench::fail(c.name + ": the outputs do not agree");
        std::printf("  %s round %d%s:", c.name.c_str(), round, round == 0 ? " (warm-up)" : "");
        for (std::size_t i = 0; i < sides.size(); ++i) {
            std::printf("  %s %.0f ms (cpu %.2f s)", sides[i]->name.c_str(), 1000 * now[i].wall, now[i].cpu);
        }
        std::printf("\n");
        std::fflush(stdout);
        if (round == 0) continue;
        for (std::size_t i = 0; i < sides.size(); ++i) times[i].push_back(now[i]);
    }
    auto med = [&](std::size_t i, bool cpu) {
        std::vector<double> v;
        for (const Timing& t : times[i]) v.push_back(cpu ? t.cpu : t.wall);
        return median_of(v);
    };
    std::vector<double> ours_walls, judged_walls;
    for (std::size_t k = 0; k < times[0].size(); ++k) {
        ours_walls.push_back(times[0][k].wall);
        judged_walls.push_back(times[1][k].wall);
    }
    const double ratio = bench::balanced_ratio(ours_walls, judged_walls);
    const bool met = ratio <= c.goal;
    std::printf("%-34s", c.name.c_str());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        std::printf(" %s %.0f ms cpu %.2f s;", sides[i]->name.c_str(), 1000 * med(i, false), med(i, true));
    }
    std::printf(" ratio vs %s %.2f (balanced, %d rounds)  goal <= %.1f  %s\n", c.judged.name.c_str(), ratio, rounds, c.goal,
                met ? "met" : "MISSED");
    for (std::size_t i = 2; i < sides.size(); ++i) {
        std::vector<double> r;
        for (std::size_t k = 0; k < times[0].size(); ++k) r.push_back(times[0][k].wall / times[i][k].wall);
        std::printf("%-34s   (ratio vs %s %.2f)\n", "", sides[i]->name.c_str(), median_of(r));
    }
    std::fflush(stdout);
    return met;
}

// Folders of text files of about `file_kb` KiB; every 7th file holds the
// needle in its last line.
void make_tree(const std::string& root, long files, int file_kb) {
    const long per_folder = 500;
    const std::string line = std::string(60, 'x') + ' ';
    const int lines = std::max(1, file_kb * 1024 / 64);
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / per_folder / 20) + "/e" + std::to_string(i / per_folder);
        if (i % per_folder == 0) bench::must("mkdir -p " + bench::q(folder));
        std::ofstream out(folder + "/file" + std::to_string(i) + ".txt");
        for (int l = 0; l < lines; ++l) out << line << (l % 100) << '\n';
        if (i % 7 == 0) out << "the needle is here\n";
    }
}

void print_load(const char* when) {
    std::printf("load %s: ", when);
    std::fflush(stdout);
    bench::must("cat /proc/loadavg");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int rounds = 3;
    long files = 200000;
    int file_kb = 5;
    long members = 70000;
    std::string only;
    std::string given_tree;
    std::string keep_tree;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--tree") given_tree = args[i + 1];
        if (args[i] == "--keep-tree") keep_tree = args[i + 1];
        if (args[i] == "--rounds") rounds = std::max(3, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--files") files = std::max(1000L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--file-kb") file_kb = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--members") members = std::max(1000L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--only") only = args[i + 1];
    }
    auto wants = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    print_load("at the start");
    bench::ScratchFolder scratch;
    std::string root = scratch.root() + "/tree";
    if (!given_tree.empty()) {
        root = given_tree;
    } else if (!keep_tree.empty()) {
        root = keep_tree;
        make_tree(root, files, file_kb);
    } else {
        make_tree(root, files, file_kb);
    }
    const bool cold_possible = can_drop_caches();
    if (!cold_possible) std::printf("cold cases skipped: dropping the page cache needs root\n");

    std::size_t ours = 0, rg = 0, other = 0;
    bool all_met = true;
    for (const bool cold : {false, true}) {
        if (cold && !cold_possible) break;
        const std::string when = cold ? ", cold" : ", warm";
        Case names;
        names.name = "name search" + when;
        names.cold = cold;
        names.ours = {"ours", [&] {
                          SearchRequest r;
                          r.roots = {root};
                          r.mask = "*7.txt";
                          ours = search_count(r);
                      },
                      false};
        names.judged = {"rg", [&] { rg = output_lines("rg --files -g '*7.txt' " + bench::q(root)); }};
        names.others = {{"find", [&] { other = output_lines("find " + bench::q(root) + " -name '*7.txt'"); }}};
        names.check = [&] { return ours == rg && ours == other && ours > 0; };
        if (wants(names.name)) all_met = run_case(names, rounds) && all_met;

        Case contents;
        contents.name = "contents search" + when;
        contents.cold = cold;
        contents.ours = {"ours", [&] {
                             SearchRequest r;
                             r.roots = {root};
                             r.text = "needle";
                             r.text_case = true;
                             ours = search_count(r);
                         },
                         false};
        contents.judged = {"rg", [&] { rg = output_lines("rg -l -F needle " + bench::q(root)); }};
        contents.others = {{"grep", [&] { other = output_lines("LC_ALL=C grep -rlF needle " + bench::q(root)); }}};
        contents.check = [&] { return ours == rg && ours == other && ours > 0; };
        if (wants(contents.name)) all_met = run_case(contents, rounds) && all_met;
    }

    if (wants("archive root")) {
        // The first `members` files of the tree, unpacked and as one ZIP.
        const std::string unpacked = scratch.root() + "/unpacked";
        const std::string zip = scratch.root() + "/members.zip";
        const std::string list = scratch.root() + "/members.list";
        bench::must("cd " + bench::q(root) + " && find . -name '*.txt' | sort | head -n " + std::to_string(members) +
                    " > " + bench::q(list) + " && rsync -a --files-from=" + bench::q(list) + " . " +
                    bench::q(unpacked) + " && cd " + bench::q(unpacked) + " && zip -q0r " + bench::q(zip) + " .");
        std::size_t in_zip = 0, in_folder = 0;
        Case archive;
        archive.name = "contents under an archive root";
        archive.goal = 3.0;
        archive.ours = {"zip root", [&] {
                            SearchRequest r;
                            r.roots = {zip};
                            r.text = "needle";
                            r.text_case = true;
                            in_zip = search_count(r);
                        },
                        false};
        archive.judged = {"unpacked", [&] {
                              SearchRequest r;
                              r.roots = {unpacked};
                              r.text = "needle";
                              r.text_case = true;
                              in_folder = search_count(r);
                          },
                          false};
        archive.check = [&] { return in_zip == in_folder && in_zip > 0; };
        all_met = run_case(archive, rounds) && all_met;
    }

    if (wants("cancel")) {
        SearchRequest r;
        r.roots = {root};
        r.mask = "*.none";
        all_met = cancel_case("name walk", r, rounds, true) && all_met;
        r.mask.clear();
        r.text = "absent";
        r.not_contain = true;
        all_met = cancel_case("contents walk", r, rounds, true) && all_met;
        // 64 GiB of holes: a read that would take many seconds to the end.
        const std::string sparse = scratch.root() + "/sparse";
        bench::must("mkdir -p " + bench::q(sparse));
        const int fd = ::open((sparse + "/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t{64} << 30) != 0) bench::fail("cannot make the sparse file");
        ::close(fd);
        SearchRequest sparse_request;
        sparse_request.roots = {sparse};
        sparse_request.text = "absent";
        all_met = cancel_case("one long read", sparse_request, rounds, false) && all_met;
    }
    print_load("at the end");
    std::printf("%s\n", all_met ? "all goals met" : "some goals MISSED");
    return all_met ? 0 : 3;
}
