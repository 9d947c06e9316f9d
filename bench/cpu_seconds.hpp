#pragma once
// CPU seconds beside wall time for a paired case: a side that wins only by
// spreading over idle cores loses on a busy desktop, so both are printed.
// Ours is this process's CPU (every thread of it) plus any child it waited
// for; theirs is the tools' (the shell and what it ran, all waited for).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "side_by_side.hpp"

namespace varnwick::bench {

inline double cpu_of(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct CpuTally {
    std::vector<double> ours, theirs;  // per run, the warm-up first
};

// The case with both sides measured; the tally fills as it runs.
inline PairedCase with_cpu(PairedCase c, const std::shared_ptr<CpuTally>& tally) {
    const auto measured = [](std::function<void()> work, std::vector<double>& into) {
        return [work = std::move(work), &into] {
            const double before = cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN);
            work();
            into.push_back(cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN) - before);
        };
    };
    c.ours = measured(std::move(c.ours), tally->ours);
    c.theirs = measured(std::move(c.theirs), tally->theirs);
    return c;
}

inline void print_cpu(const std::string& name, const CpuTally& tally) {
    const auto median = [](std::vector<double> v) {
        if (v.size() > 1) v.erase(v.begin());  // the warm-up
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("%-22s CPU ours %.2f s  theirs %.2f s (medians)\n", name.c_str(), median(tally.ours),
                median(tally.theirs));
    std::fflush(stdout);
}

// run_paired with the CPU line after its verdict.
inline bool run_paired_with_cpu(const PairedCase& c, int rounds) {
    auto tally = std::make_shared<CpuTally>();
    const bool met = run_paired(with_cpu(c, tally), rounds);
    print_cpu(c.name, *tally);
    return met;
}

}  // namespace varnwick::bench
