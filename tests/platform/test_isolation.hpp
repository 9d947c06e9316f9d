#pragma once
// Running a test the way a user's machine would: as an ordinary user when the
// suite runs as root, and with mounts of its own (tmpfs, bind mounts) in a
// private mount namespace that nothing outside the test process sees.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace varnwick::test {

// The user and group "nobody".
inline constexpr unsigned kUnprivilegedId = 65534;

// When the suite runs as root, runs the current test once more as "nobody"
// (setpriv, else runuser) and takes over its result. `run_here` tells whether
// the test body should run in this process: in that second run, or when the
// suite is not root anyway. Tests use VARNWICK_RUN_UNPRIVILEGED() below.
inline void rerun_unprivileged(bool& run_here) {
    run_here = ::geteuid() != 0;
    if (run_here) return;
    if (::getenv("VARNWICK_UNPRIVILEGED_RUN") != nullptr) {
        ADD_FAILURE() << "the second run is still root";
        return;
    }
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string id = std::to_string(kUnprivilegedId);
    std::string drop;
    if (::access("/usr/bin/setpriv", X_OK) == 0) {
        drop = "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- ";
    } else if (::access("/usr/sbin/runuser", X_OK) == 0) {
        drop = "runuser -u nobody -- ";
    } else {
        GTEST_SKIP() << "neither setpriv nor runuser can drop root here";
    }
    const std::string cmd =
        "cd / && VARNWICK_UNPRIVILEGED_RUN=1 " + drop + "'" + exe + "' --gtest_filter='" + filter + "' 2>&1";
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    char buf[1024];
    while (f != nullptr && ::fgets(buf, sizeof buf, f) != nullptr) out += buf;
    const int status = f != nullptr ? ::pclose(f) : -1;
    if (out.find("[  PASSED  ] 1 test") == std::string::npos && out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        GTEST_SKIP() << "skipped as an ordinary user:\n" << out;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos)
        << "run as an ordinary user:\n"
        << out;
}

// The rest of the test runs as an ordinary user (see rerun_unprivileged).
#define VARNWICK_RUN_UNPRIVILEGED()                      \
    do {                                                 \
        bool run_here_ = false;                          \
        ::varnwick::test::rerun_unprivileged(run_here_); \
        if (!run_here_) return;                          \
    } while (false)

// Moves the calling thread (and the threads and processes it starts from now
// on) into a mount namespace of its own whose mounts propagate nowhere. The
// reason it cannot, else nothing.
inline std::optional<std::string> private_mount_namespace() {
    if (::geteuid() != 0) return std::string("mounting needs root");
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no private mount namespace here");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mounts cannot be made private here");
    }
    return std::nullopt;
}

// A mount made by a test inside its private namespace, undone however the
// test ends.
class TestMount {
public:
    // `source` and `options` as for mount(8): "-t tmpfs -o size=1m" with
    // source "none", or "--bind" with a folder.
    TestMount(const std::string& source, const std::string& at, const std::string& options) : at_(at) {
        ok_ = std::system(("mount " + options + " '" + source + "' '" + at + "' 2>/dev/null").c_str()) == 0;
    }
    ~TestMount() {
        if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool ok() const { return ok_; }

private:
    std::string at_;
    bool ok_ = false;
};

}  // namespace varnwick::test
