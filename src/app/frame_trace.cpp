/*
 * Appends a line of microsecond times per frame, in two flushed parts, through one file handle
 * kept for the whole run.
 */
#include "app/frame_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace varnwick {
namespace {

// The lambda runs on the first call only, so a later change of the variable has no effect and a
// failed open stays null.
std::FILE* trace_file() {
    static std::FILE* file = []() -> std::FILE* {
        const char* path = std::getenv("VARNWICK_FRAME_TRACE");
        if (path == nullptr || path[0] != '/') return nullptr;
        return std::fopen(path, "ae");
    }();
    return file;
}

long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Held here until frame_trace_end prints it as the line's second number.
long long g_updated = 0;

}  // namespace

void frame_trace_begin() {
    std::FILE* file = trace_file();
    if (file == nullptr) return;
    std::fprintf(file, "%lld ", now_us());
    // Flushed now so that a reader sees the unfinished line during the frame.
    std::fflush(file);
}

void frame_trace_updated() {
    if (trace_file() != nullptr) g_updated = now_us();
}

void frame_trace_end() {
    std::FILE* file = trace_file();
    if (file == nullptr) return;
    std::fprintf(file, "%lld %lld\n", g_updated, now_us());
    std::fflush(file);
}

}  // namespace varnwick
