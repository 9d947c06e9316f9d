#pragma once
// The crash log: one block per fatal error appended to "crash.log".
//
//   "[" local time "%Y-%m-%d %H:%M:%S" "] " report "\n" backtrace "\n\n"
//
// A fatal signal handler and a terminate handler write the block. The signal
// path uses only async-signal-safe calls: the file path, the time-zone offset
// and the backtrace machinery are all prepared when the hook is installed.
#include <cstdint>
#include <string>
#include <string_view>

namespace varnwick {

// Installs the fatal-signal and terminate hooks that append to `log_path`
// (its folder is created when the first crash is written). An empty path
// installs the hooks without a log, so that the default report still runs.
// Calling it again only changes the path.
void install_crash_log(std::string log_path);

// "YYYY-MM-DD HH:MM:SS" for a Unix time shifted by `utc_offset_seconds`,
// computed without the C library's time-zone machinery.
std::string crash_time_text(std::int64_t unix_seconds, std::int64_t utc_offset_seconds);

// Appends one block with the given report and the caller's backtrace. Used by
// the hooks; callable from ordinary code too.
void write_crash_block(std::string_view report);

}  // namespace varnwick
