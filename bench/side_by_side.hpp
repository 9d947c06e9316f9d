#pragma once
// Rounds of a side-by-side benchmark: each starts with no dirty pages from
// the one before (sync), so neither side pays for the other's write-back.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "balanced_rounds.hpp"

namespace varnwick::bench {

// Times `work` alone; `before` and `after` run untimed around every round.
inline void timed_rounds(benchmark::State& state, const std::function<void()>& before,
                         const std::function<void()>& work, const std::function<void()>& after) {
    for (auto _ : state) {
        state.PauseTiming();
        if (before) before();
        if (std::system("sync") != 0) std::abort();
        state.ResumeTiming();
        work();
        state.PauseTiming();
        if (after) after();
        state.ResumeTiming();
    }
}

// CPU seconds of this process and of the children it waited for (a tool run
// through the shell): with the wall time, what a side cost a busy machine.
inline double cpu_seconds() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

// One comparison of ours against another tool, run in pairs.
struct PairedCase {
    std::string name;
    double goal = 1.0;              // the largest ratio ours / theirs that meets it
    std::function<void()> prepare;  // untimed, before each round
    std::function<void()> ours, theirs;
    std::function<bool(int round)> check;  // after both sides of a round ran (round 0 is the warm-up)
    std::function<void()> cleanup;         // untimed, after the check
};

// Runs `rounds` pairs (made even) after a warm-up pair that is not counted, alternating
// which side goes first, with a sync before each timed run, and judges the
// balanced ratio (see balanced_rounds.hpp): a round disturbed by other work
// moves it little; the ratio of all sums is shown beside. Prints one line and
// answers whether the goal was met.
inline bool run_paired(const PairedCase& c, int asked_rounds) {
    const int rounds = balanced_rounds(asked_rounds);
    using Clock = std::chrono::steady_clock;
    struct Took {
        double wall = 0, cpu = 0;
    };
    auto timed = [](const std::function<void()>& work) {
        if (std::system("sync") != 0) std::abort();
        const double cpu = cpu_seconds();
        const auto start = Clock::now();
        work();
        return Took{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
    };
    std::vector<double> ours, theirs, ours_cpu, theirs_cpu;
    double sum_ours = 0, sum_theirs = 0;
    for (int round = 0; round <= rounds; ++round) {
        Took a, b;
        if (c.prepare) c.prepare();
        if (round % 2 == 0) {
            a = timed(c.ours);
            b = timed(c.theirs);
        } else {
            b = timed(c.theirs);
            a = timed(c.ours);
        }
        if (c.check && !c.check(round)) {
            std::fprintf(stderr, "%s: the outputs do not check out\n", c.name.c_str());
            std::exit(4);
        }
        if (c.cleanup) c.cleanup();
        std::printf("  %s round %d%s: ours %.1f ms (cpu %.2f s), theirs %.1f ms (cpu %.2f s)\n", c.name.c_str(),
                    round, round == 0 ? " (warm-up)" : "", 1000 * a.wall, a.cpu, 1000 * b.wall, b.cpu);
        std::fflush(stdout);
        if (round == 0) continue;
        ours.push_back(a.wall);
        theirs.push_back(b.wall);
        ours_cpu.push_back(a.cpu);
        theirs_cpu.push_back(b.cpu);
        sum_ours += a.wall;
        sum_theirs += b.wall;
    }
    const double ratio = balanced_ratio(ours, theirs);
    const bool met = ratio <= c.goal;
    std::printf(
        "%-22s ours %8.1f ms (cpu %.2f s)  theirs %8.1f ms (cpu %.2f s) (medians of %d)  ratio %.2f (of sums %.2f)  "
        "goal <= %.1f  %s\n",
        c.name.c_str(), 1000 * median_of(ours), median_of(ours_cpu), 1000 * median_of(theirs), median_of(theirs_cpu), rounds,
        ratio, sum_ours / sum_theirs, c.goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

}  // namespace varnwick::bench
