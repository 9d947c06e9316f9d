// The scratch helpers every test relies on to leave nothing behind.
#include "support/scratch.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace varnwick::test {
namespace {

namespace fs = std::filesystem;

bool alive(pid_t pid) {
    // A process that ended but is not reaped yet counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // A line such as "123 (sleep) S" splits at spaces, so the state is the third word as long as
    // the program's name has no space. A missing file fails the read and gives false.
    std::string pid_text, comm, state;
    return stat >> pid_text >> comm >> state && state != "Z";
}

// Polls for about two seconds. Used for processes this one did not start itself and so cannot wait
// for with waitpid.
bool gone_soon(pid_t pid) {
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid);
}

// The file may be missing or still empty at first, so only a positive number counts; -1 after
// about five seconds.
pid_t read_pid(const std::string& file) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// `outer` is made before TMPDIR changes and holds both the probe folder and the file its link
// leads to.
TEST(TempFolder, LivesUnderTmpdirAndGoesWithWhatTestsDidToIt) {
    TempFolder outer("outer");
    const std::string keep = outer / "keep";
    fs::create_directory(keep);
    std::ofstream(keep + "/precious") << "p";

    const char* old = ::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", outer.path().c_str(), 1);
    std::string made;
    {
        TempFolder t("probe");
        made = t.path();
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(outer.path()));
        EXPECT_EQ(fs::path(made).filename().string().rfind("varnwick-probe-", 0), 0u);
        // Folders are filled before their rights are taken: 0555 forbids removing entries, 0000
        // even listing them.
        fs::create_directories(t / "locked/deep");
        std::ofstream(t / "locked/deep/f") << "f";
        fs::create_directory(t / "closed");
        std::ofstream(t / "closed/g") << "g";
        fs::create_directory_symlink(keep, t / "link-out");
        ::chmod((t / "locked").c_str(), 0555);
        ::chmod((t / "closed").c_str(), 0000);
    }
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // symlink_status does not follow links, so even a dangling link left at this path would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    std::ifstream in(keep + "/precious");
    std::string text;
    EXPECT_TRUE(in >> text && text == "p") << "a link out of the folder was followed";
}

TEST(TempFolder, DetachesAMountLeftInsideInsteadOfEmptyingIt) {
    TempFolder outside("outside");
    std::ofstream(outside / "precious") << "p";
    std::string made;
    {
        TempFolder t("mounts");
        made = t.path();
        // The space is deliberate for the mount table, which writes it as \040, octal for 32, and
        // has to be decoded before unmounting.
        fs::create_directories(t / "in dir");
        if (::mount(outside.path().c_str(), (t / "in dir").c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot mount here";
        // Shows that the bind mount took effect; without it the last check would prove nothing.
        ASSERT_TRUE(fs::exists(t / "in dir/precious"));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(outside / "precious"));
}

TEST(Daemon, StopEndsTheProgramAndWhatItForked) {
    TempFolder t("daemon");
    struct Case {
        const char* name;
        const char* script;
    };
    // An ignored signal stays ignored in programs the shell starts, so in the second case both
    // processes need KILL.
    for (const Case c :
         {Case{"obeys TERM", "sleep 300 & echo $! > child; wait"},
          Case{"ignores TERM", "trap '' TERM; sleep 300 & echo $! > child; while :; do sleep 1; done"}}) {
        SCOPED_TRACE(c.name);
        ::unlink((t / "child").c_str());
        Daemon d({"sh", "-c", std::string("cd '") + t.path() + "' || exit 1; " + c.script}, t / "log");
        const pid_t pid = d.pid();
        // The file of the round before was unlinked, so this PID belongs to the present child.
        const pid_t child = read_pid(t / "child");
        ASSERT_GT(child, 0);
        EXPECT_TRUE(d.running());
        // The first case ends on TERM; the second outlasts the 300 ms and gets KILL.
        d.stop(std::chrono::milliseconds(300));
        EXPECT_FALSE(d.running());
        EXPECT_FALSE(alive(pid));
        // The shell was reaped by stop(), but its orphaned child is reaped elsewhere, so it gets
        // time.
        EXPECT_TRUE(gone_soon(child));
    }
}

TEST(Daemon, ReportsAnEarlyEndAndDiesWithTheTestProcess) {
    TempFolder t("daemon");
    Daemon quits({"sh", "-c", "echo started; exit 3"}, t / "log");
    // Returns once the program has ended, well before the five seconds.
    EXPECT_FALSE(quits.wait_for_port(free_tcp_port(), std::chrono::seconds(5)));
    // The status was kept when the end was noticed: exit 3 is stored as 768, from which
    // WEXITSTATUS takes 3.
    EXPECT_EQ(WEXITSTATUS(quits.stop()), 3);
    std::ifstream log(t / "log");
    std::string line;
    EXPECT_TRUE(std::getline(log, line) && line == "started");

    // A test process killed outright takes its daemons with it.
    const std::string pid_file = t / "daemon.pid";
    pid_t test_process = ::fork();
    if (test_process == 0) {
        // SIGKILL lets no destructor run in the forked process, so only the parent-death signal
        // can end this daemon.
        Daemon d({"sleep", "300"}, t / "log");
        std::ofstream(pid_file) << d.pid();
        ::pause();
        ::_exit(0);
    }
    // Read before the kill, so that the daemon is known to have started.
    const pid_t daemon = read_pid(pid_file);
    ::kill(test_process, SIGKILL);
    ::waitpid(test_process, nullptr, 0);
    // Checked only after the forked process is killed and reaped, so a failure here does not leave
    // it behind.
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(gone_soon(daemon));
}

}  // namespace
}  // namespace varnwick::test
