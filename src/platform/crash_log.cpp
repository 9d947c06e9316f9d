/*
 * Appends crash reports to a log from two hooks. on_fatal_signal builds its report in fixed
 * buffers, on_terminate uses ordinary strings, and both end in write_block. g_writer serves as a
 * spin lock between the block writers and install_crash_log, which takes it to swap g_path. Once
 * the block is written, control passes to the handlers that were in place before installation.
 */
#include "platform/crash_log.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace varnwick {
namespace {

constexpr std::size_t kPathMax = 4096;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// Everything the signal handler reads is plain static storage written before
// the handler is installed (or swapped under g_config_lock by ordinary code).
char g_path[kPathMax];
// Worked out ahead of time, because localtime_r may not be called in a signal handler.
std::atomic<long> g_utc_offset{0};
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};
// The kernel thread id of the thread that holds the log, or 0 when it is free.
std::atomic<pid_t> g_writer{0};
std::mutex g_config_lock;
// A stack overflow leaves no room to run a handler on the normal stack. sigaltstack applies per
// thread, so this one serves the thread that calls install_crash_log.
char g_alt_stack[64 * 1024];

long local_utc_offset() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

// --- async-signal-safe text building -------------------------------------

struct Buf {
    // Text beyond 1024 bytes is dropped, so a long report is cut short but never overruns the
    // array.
    char data[1024];
    std::size_t len = 0;
    void put(char c) {
        if (len < sizeof(data)) data[len++] = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void put(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(s[i]);
    }
    // Digits come out lowest first and are then reversed: 7 with two digits is stored as '7', '0'
    // and printed as "07". The do loop makes zero print one digit.
    void put_uint(unsigned long long v, int min_digits = 1) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        while (n < min_digits && n < 24) tmp[n++] = '0';
        while (n) put(tmp[--n]);
    }
    void put_hex(unsigned long long v) {
        put("0x");
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && n < 20);
        while (n) put(tmp[--n]);
    }
};

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        // A short write is no error: the loop goes on with the rest. Only an interrupted call is
        // repeated, other errors abandon the text.
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01, which puts the leap day at the end of a year. Day 0 becomes 719468:
    // era 4, day 135080 of the era, year 369 of the era, day 306 of that year, month index 10,
    // hence 1 January. The year 1969 is then raised to 1970.
    z += 719468;
    // An era is 400 years or 146097 days. The subtraction makes the division round down for
    // negative days too.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began in March, so they belong to the next calendar
    // year.
    if (m <= 2) ++y;
}

void put_time(Buf& b, long long t) {
    // Rounds down for times before 1970: -1 gives day -1 and 86399 seconds, which is 23:59:59 of
    // the day before.
    long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    long long secs = t - days * 86400;
    long long y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    b.put_uint(static_cast<unsigned long long>(y < 0 ? 0 : y), 4);
    b.put('-');
    b.put_uint(m, 2);
    b.put('-');
    b.put_uint(d, 2);
    b.put(' ');
    b.put_uint(static_cast<unsigned long long>(secs / 3600), 2);
    b.put(':');
    b.put_uint(static_cast<unsigned long long>(secs / 60 % 60), 2);
    b.put(':');
    b.put_uint(static_cast<unsigned long long>(secs % 60), 2);
}

// Creates every missing folder above the file in g_path; errors are ignored.
void make_parent_folders() {
    char dir[kPathMax];
    std::size_t n = 0;
    while (n < kPathMax - 1 && g_path[n]) {
        dir[n] = g_path[n];
        ++n;
    }
    dir[n] = 0;
    while (n > 0 && dir[n - 1] != '/') --n;
    // Either there is no slash or the only one before the name is the root, so no folder has to be
    // made.
    if (n <= 1) return;
    dir[n - 1] = 0;
    // Cuts the path at each slash in turn: for "/a/b/crash.log" it makes "/a" here and "/a/b"
    // after the loop. Starting at 1 skips the root. Folders that exist merely make mkdir fail.
    for (std::size_t i = 1; dir[i]; ++i) {
        if (dir[i] == '/') {
            dir[i] = 0;
            ::mkdir(dir, 0700);
            dir[i] = '/';
        }
    }
    ::mkdir(dir, 0700);
}

void write_block(const char* report, std::size_t report_len) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    // A crash inside the writer itself must not wait for itself.
    if (g_writer.load() == self) return;
    while (!g_writer.compare_exchange_weak(expected, self)) {
        // A failed exchange stores the owner's id in expected. Left there, the next round would
        // match that id and take the lock from a thread still writing.
        expected = 0;
        struct timespec ts {
            0, 1000000
        };
        ::nanosleep(&ts, nullptr);
    }

    if (g_path[0]) {
        make_parent_folders();
        // A link planted in place of the log must not make a crash write elsewhere.
        int fd = ::open(g_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            Buf head;
            head.put('[');
            struct timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            put_time(head, static_cast<long long>(now.tv_sec) + g_utc_offset.load());
            head.put("] ");
            write_all(fd, head.data, head.len);
            write_all(fd, report, report_len);
            write_all(fd, "\n", 1);
            void* frames[64];
            // backtrace_symbols_fd writes straight to the descriptor, whereas backtrace_symbols
            // would allocate memory in the middle of a crash.
            int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            write_all(fd, "\n", 1);
            ::close(fd);
        }
    }
    g_writer.store(0);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

int signal_index(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kFatalSignals[i] == sig) return i;
    return -1;
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    Buf report;
    report.put("fatal signal ");
    report.put_uint(static_cast<unsigned>(sig));
    report.put(" (");
    report.put(signal_name(sig));
    report.put(")");
    // A positive si_code means the kernel raised the signal for a fault. For one sent by kill,
    // si_addr holds no fault address.
    if (info && (sig == SIGSEGV || sig == SIGBUS) && info->si_code > 0) {
        report.put(" at address ");
        report.put_hex(reinterpret_cast<unsigned long long>(info->si_addr));
    }
    write_block(report.data, report.len);

    Buf err;
    err.put("Error: ");
    err.put(report.data, report.len);
    err.put('\n');
    write_all(STDERR_FILENO, err.data, err.len);

    // Hand the signal to what was there before; re-raised, it is delivered
    // once this handler returns and the signal is unblocked again.
    const int i = signal_index(sig);
    if (i >= 0)
        ::sigaction(sig, &g_previous[i], nullptr);
    else
        ::signal(sig, SIG_DFL);
    errno = saved_errno;
    ::raise(sig);
}

// Runs as ordinary code and not in a signal handler, so it may allocate. Rethrowing the current
// exception is how its type and message are reached.
void on_terminate() {
    std::string report = "terminate called";
    if (auto ex = std::current_exception()) {
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            report += " after throwing an exception:\n";
            report += e.what();
        } catch (...) {
            report += " after throwing an unknown exception";
        }
    }
    // Refreshed because it is permitted here; the offset may have changed with summer time since
    // installation.
    g_utc_offset.store(local_utc_offset());
    write_crash_block(report);
    // The abort that follows must not log the same crash a second time.
    const int i = signal_index(SIGABRT);
    if (i >= 0) ::sigaction(SIGABRT, &g_previous[i], nullptr);
    // The earlier handler normally ends the process itself; abort covers the case where there is
    // none.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string crash_time_text(std::int64_t unix_seconds, std::int64_t utc_offset_seconds) {
    Buf b;
    put_time(b, static_cast<long long>(unix_seconds + utc_offset_seconds));
    return std::string(b.data, b.len);
}

void write_crash_block(std::string_view report) { write_block(report.data(), report.size()); }

void install_crash_log(std::string log_path) {
    std::lock_guard lk(g_config_lock);
    // The terminating zero must fit as well. A path that is too long becomes empty, which means no
    // log rather than a cut-off name.
    if (log_path.size() >= kPathMax) log_path.clear();
    // Swap the path in while no writer is active.
    pid_t expected = 0;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    while (!g_writer.compare_exchange_weak(expected, self)) expected = 0;
    std::memcpy(g_path, log_path.c_str(), log_path.size() + 1);
    g_writer.store(0);
    g_utc_offset.store(local_utc_offset());

    // Later calls must stop here. Installing twice would save our own handler in g_previous, and
    // on_fatal_signal would then hand the signal back to itself.
    if (g_installed.exchange(true)) return;

    // backtrace() loads its unwinder on first use, which allocates; do it now
    // rather than inside a signal handler.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&alt, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &sa, &g_previous[i]);
    g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace varnwick
