/*
 * Crashes child processes on purpose and checks from the parent what they leave in the crash log.
 * The fixture picks a log path in a scratch folder, crash_child forks, installs the hooks and runs
 * the crashing body, and the parent then decodes the wait status and reads the log. The log path
 * is shared through a member that a test may change before the fork. The last test needs no child
 * and checks how a time and its offset become text.
 */
#include "platform/crash_log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The log's folder does not exist yet: the first crash creates it.
        log_ = dir_ + "/config/Varnwick/crash.log";
    }

    // Runs `body` in a child with the hooks installed; gives its wait status.
    template <class F>
    int crash_child(F body) {
        // The crash must happen in a child: a raised signal would end the whole test program, and
        // the hooks would stay installed for later tests.
        pid_t pid = ::fork();
        if (pid == 0) {
            install_crash_log(log_);
            // If the body returns, the child leaves at once with status 0 and never goes on into
            // the test framework. The caller then sees a normal exit and its WIFSIGNALED check
            // fails.
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // This is the raw wait status, to be decoded with WIFSIGNALED and WTERMSIG, not an exit
        // code.
        return status;
    }

    // A log that does not exist reads as an empty string.
    std::string read_log() const {
        std::ifstream in(log_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static int count(const std::string& text, const std::regex& re) {
        // The distance from the first match to the end iterator is the number of matches that do
        // not overlap.
        return static_cast<int>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
    }

    test::TempFolder scratch_{"crash"};
    std::string dir_;
    std::string log_;
};

// Matches a time such as "[2027-01-01 02:59:59] " at the start of the text or right after a line
// break, so brackets within a line do not count as a block.
const std::regex kBlockHead(R"((^|\n)\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

TEST_F(CrashLogTest, FatalSignalAppendsOneBlockAndStillKillsTheProcess) {
    struct Case {
        int sig;
        const char* report;
    };
    const Case cases[] = {
        {SIGSEGV, "fatal signal 11 (SIGSEGV)"},
        {SIGBUS, "fatal signal 7 (SIGBUS)"},
        {SIGFPE, "fatal signal 8 (SIGFPE)"},
    };
    // All cases write to the same log, so after the third crash it must hold three blocks. A log
    // that was overwritten would still hold one.
    int blocks = 0;
    for (const auto& c : cases) {
        int status = crash_child([&] { ::raise(c.sig); });
        ASSERT_TRUE(WIFSIGNALED(status)) << c.report;
        // The child has to die of the very signal that was raised, so that whoever started the
        // process still learns the real cause.
        EXPECT_EQ(WTERMSIG(status), c.sig);
        ++blocks;
        std::string text = read_log();
        EXPECT_NE(text.find(std::string("] ") + c.report + "\n"), std::string::npos) << text;
        EXPECT_EQ(count(text, kBlockHead), blocks);
        // With fewer than two characters, size() - 2 would wrap around and substr would throw.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    }
    // Blocks are separated by exactly one empty line.
    std::string text = read_log();
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
}

TEST_F(CrashLogTest, UncaughtExceptionWritesItsMessageOnce) {
    // Thrown on a worker thread, where nothing catches it.
    int status = crash_child([] { std::thread([] { throw std::runtime_error("disk on fire"); }).join(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    // An uncaught exception ends in std::terminate and abort, hence SIGABRT. The exception and the
    // signal must together give one block, not two.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string text = read_log();
    EXPECT_NE(text.find("terminate called after throwing an exception:\ndisk on fire\n"), std::string::npos) << text;
    EXPECT_EQ(count(text, kBlockHead), 1);
}

TEST_F(CrashLogTest, NoPathWritesNothingButTheProcessStillDies) {
    // crash_child hands this member to install_crash_log, so clearing it here is what makes the
    // path empty.
    log_.clear();
    int status = crash_child([] { ::raise(SIGSEGV); });
    EXPECT_TRUE(WIFSIGNALED(status));
    // SetUp creates nothing in the folder, so anything found here would come from the child.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CrashLogTest, APlantedLinkIsNotWrittenThrough) {
    fs::create_directories(fs::path(log_).parent_path());
    const std::string victim = dir_ + "/victim";
    std::ofstream(victim) << "keep me";
    // The folder has to exist before the link can take the log's own path.
    fs::create_symlink(victim, log_);
    int status = crash_child([] { ::raise(SIGSEGV); });
    EXPECT_TRUE(WIFSIGNALED(status));
    std::ifstream in(victim);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "keep me");
    // The link must also stay in place: it is neither followed nor replaced by a new log.
    EXPECT_TRUE(fs::is_symlink(log_));
}

TEST(CrashTimeText, FormatsCivilTimeWithTheOffset) {
    struct Case {
        std::int64_t t, offset;
        const char* text;
    };
    // 1798761599 is 2026-12-31 23:59:59 UTC, and three hours more cross into the next year. In the
    // last case 3600 - 7200 = -3600, so a time before 1970 must round down to the previous day.
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00"},         {951782400, 0, "2000-02-29 00:00:00"},
        {951782399, 0, "2000-02-28 23:59:59"}, {1798761599, 3 * 3600, "2027-01-01 02:59:59"},
        {3600, -7200, "1969-12-31 23:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(crash_time_text(c.t, c.offset), c.text) << c.t;
}

}  // namespace
}  // namespace varnwick
