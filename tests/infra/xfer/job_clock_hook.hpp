#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace varnwick::testing {

// The job's clock, which runs `action` at its n-th reading: the copy loop
// reads it once per 256 KiB piece, so this strikes at a known point of the
// transfer. Each reading moves time on by 60 ms, so every report goes out.
struct ClockHook {
    static inline std::atomic<int> readings{0};
    static inline int strike_at = 0;
    static inline std::function<void()> action;
    static std::chrono::steady_clock::time_point now() {
        const int n = ++readings;
        if (n == strike_at && action) action();
        return std::chrono::steady_clock::time_point() + std::chrono::milliseconds(60) * n;
    }
    ClockHook(int at, std::function<void()> what) {
        readings = 0;
        strike_at = at;
        action = std::move(what);
    }
    ~ClockHook() { action = nullptr; }
    ClockHook(const ClockHook&) = delete;
    ClockHook& operator=(const ClockHook&) = delete;
};

}  // namespace varnwick::testing
