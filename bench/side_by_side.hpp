#pragma once
// Rounds of a side-by-side benchmark: each starts with no dirty pages from
// the one before (sync), so neither side pays for the other's write-back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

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

}  // namespace varnwick::bench
