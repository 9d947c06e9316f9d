// Find files against the tools people compare it with, in pairs on one tree:
// a name search against single-threaded `find` (goal: at most 1.2 times its
// time) and a contents search against `grep -r` (goal: no slower). Then the
// cancel latency: from setting the cancel flag in the middle of a walk to the
// run's end (goal: 100 ms), in a name walk, a contents walk and a long read.
//   bench_search [--rounds N] [--files N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "infra/file_services.hpp"
#include "infra/search/search_run.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;

namespace {

std::size_t search_count(SearchRequest request) {
    auto started = search_start(std::move(request), RepaintNotifier(),
                                SearchServices{fs_services_create(RepaintNotifier()).provider});
    if (auto* error = std::get_if<std::string>(&started)) bench::fail(*error);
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
    if (auto* error = std::get_if<std::string>(&started)) bench::fail(*error);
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
                worst, static_cast<long long>(after.count()), kGoalMs, met ? "met" : "NOT met");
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

// Folders of small text files; every 7th file holds the needle in its last line.
void make_tree(const std::string& root, long files) {
    const long per_folder = 500;
    std::string line(60, 'x');
    for (long i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / per_folder / 20) + "/e" + std::to_string(i / per_folder);
        if (i % per_folder == 0) bench::must("mkdir -p " + bench::q(folder));
        std::ofstream out(folder + "/file" + std::to_string(i) + ".txt");
        for (int l = 0; l < 40; ++l) out << line << ' ' << l << '\n';
        if (i % 7 == 0) out << "the needle is here\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int rounds = 3;
    long files = 200000;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--files") files = std::max(1000L, std::atol(args[i + 1].c_str()));
    }
    bench::ScratchFolder scratch;
    const std::string root = scratch.root() + "/tree";
    make_tree(root, files);

    std::size_t ours = 0, theirs = 0;
    bench::PairedCase names;
    names.name = "name search";
    names.goal = 1.2;
    names.ours = [&] {
        SearchRequest r;
        r.roots = {root};
        r.mask = "*7.txt";
        ours = search_count(r);
    };
    names.theirs = [&] { theirs = output_lines("find " + bench::q(root) + " -name '*7.txt'"); };
    names.check = [&](int) { return ours == theirs && ours > 0; };

    bench::PairedCase contents;
    contents.name = "contents search";
    contents.goal = 1.0;
    contents.ours = [&] {
        SearchRequest r;
        r.roots = {root};
        r.text = "needle";
        r.text_case = true;
        ours = search_count(r);
    };
    contents.theirs = [&] { theirs = output_lines("LC_ALL=C grep -rlF needle " + bench::q(root)); };
    contents.check = [&](int) { return ours == theirs && ours > 0; };

    const bool met_names = bench::run_paired(names, rounds);
    const bool met_contents = bench::run_paired(contents, rounds);

    bool met_cancel = true;
    {
        SearchRequest r;
        r.roots = {root};
        r.mask = "*.none";
        met_cancel &= cancel_case("name walk", r, rounds, true);
        r.mask.clear();
        r.text = "absent";
        r.not_contain = true;
        met_cancel &= cancel_case("contents walk", r, rounds, true);
    }
    {
        // 64 GiB of holes: a read that would take many seconds to the end.
        const std::string sparse = scratch.root() + "/sparse";
        bench::must("mkdir -p " + bench::q(sparse));
        const int fd = ::open((sparse + "/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t{64} << 30) != 0) bench::fail("cannot make the sparse file");
        ::close(fd);
        SearchRequest r;
        r.roots = {sparse};
        r.text = "absent";
        met_cancel &= cancel_case("one long read", r, rounds, false);
    }
    std::printf("load: ");
    std::fflush(stdout);
    bench::must("cat /proc/loadavg");
    return met_names && met_contents && met_cancel ? 0 : 1;
}
