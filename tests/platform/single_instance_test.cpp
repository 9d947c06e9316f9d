/*
 * Tests the lock that marks the first instance, the hand-over of a path to it over a Unix socket,
 * and the choice of the private instance folder. The lock file, the socket and the folders under
 * test live in the fixture's scratch folder, so tests do not meet each other's instances. In the
 * hand-over tests the listener's callback fills an Inbox, and the test waits on that Inbox before
 * it compares what arrived. The Inbox is declared before the listener because the callback holds a
 * reference to it.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch_.path(); }

    // Collects what the listener received, in arrival order.
    struct Inbox {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> paths;
        void push(std::string p) {
            std::lock_guard lk(m);
            paths.push_back(std::move(p));
            cv.notify_all();
        }
        // The predicate is checked before sleeping, so paths that came earlier count too. After
        // five seconds the result is false instead of a test that hangs.
        bool wait_for(std::size_t n) {
            std::unique_lock lk(m);
            return cv.wait_for(lk, std::chrono::seconds(5), [&] { return paths.size() >= n; });
        }
    };

    // Keeps a hand-over that must fail short: three attempts, 10 ms apart.
    HandOverTiming quick() const {
        HandOverTiming t;
        t.attempts = 3;
        t.interval = std::chrono::milliseconds(10);
        t.reply_timeout = std::chrono::milliseconds(500);
        return t;
    }

    // Outlives the locals of a test body, so a listener is gone before its folder is.
    test::TempFolder scratch_{"si"};
    std::string dir_;
};

TEST_F(SingleInstanceTest, SecondLockSeesTheFirstUntilItIsReleased) {
    auto first = InstanceLock::acquire(dir_);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->already_running());
    {
        // A lock held elsewhere is not an error: acquire succeeds and already_running() tells.
        // Both locks are taken in one process, so the lock has to conflict there too, which a
        // POSIX record lock owned by the process would not.
        auto second = InstanceLock::acquire(dir_);
        ASSERT_TRUE(second.ok());
        EXPECT_TRUE(second->already_running());
    }
    { InstanceLock gone = std::move(first.value()); }
    // Moving into `gone` took the lock along and the end of its block released it, although
    // `first` is still in scope.
    auto third = InstanceLock::acquire(dir_);
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(third->already_running());
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/instance.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, PathsArriveAsRawBytesInOrder) {
    Inbox inbox;
    auto listener = HandOverListener::start(dir_, [&](std::string p) { inbox.push(std::move(p)); });
    ASSERT_TRUE(listener.ok()) << test::english(listener.error());

    const std::vector<std::string> sent = {
        "/home/u/Documents",
        std::string("/data/\xff\xfe-not-utf8/\xc3\x28", 24),  // invalid UTF-8 kept as is
        "",                                                   // no folder: only bring forward
        std::string(3000, 'x'),
    };
    // The calls run one after another, which is what makes the order of arrival predictable.
    for (const auto& p : sent) EXPECT_TRUE(hand_over_path(dir_, p, quick()));
    ASSERT_TRUE(inbox.wait_for(sent.size()));
    // Read without the mutex: everything sent has arrived and nothing else pushes.
    EXPECT_EQ(inbox.paths, sent);
}

TEST_F(SingleInstanceTest, NobodyListeningGivesUpAfterTheAttempts) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hand_over_path(dir_, "/tmp", quick()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SingleInstanceTest, ClientWaitsForAListenerThatStartsLate) {
    Inbox inbox;
    std::atomic<bool> result{false};
    // 30 attempts 20 ms apart span about 600 ms, while the listener starts after about 100 ms, so
    // the first attempts find nobody and a later one succeeds.
    HandOverTiming patient;
    patient.attempts = 30;
    patient.interval = std::chrono::milliseconds(20);
    std::thread client([&] { result = hand_over_path(dir_, "/late", patient); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto listener = HandOverListener::start(dir_, [&](std::string p) { inbox.push(std::move(p)); });
    ASSERT_TRUE(listener.ok());
    // Before the join `result` may still hold its initial false.
    client.join();
    EXPECT_TRUE(result);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.paths[0], "/late");
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced) {
    // A socket file whose owner ended without removing it.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir_ + "/instance.sock";
        std::strcpy(addr.sun_path, path.c_str());
        // bind() creates the socket file and close() leaves it behind. Without listen() a
        // connection to it is refused, just as with an owner that has died.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EXPECT_FALSE(hand_over_path(dir_, "/x", quick()));
    Inbox inbox;
    auto listener = HandOverListener::start(dir_, [&](std::string p) { inbox.push(std::move(p)); });
    ASSERT_TRUE(listener.ok());
    EXPECT_TRUE(hand_over_path(dir_, "/x", quick()));
    // Destroying the listener must take its socket file away, so that the next start finds no
    // stale one.
    listener.value().reset();
    EXPECT_FALSE(fs::exists(dir_ + "/instance.sock"));
}

TEST_F(SingleInstanceTest, MessagesWithoutTheTagAreNotAnswered) {
    Inbox inbox;
    auto listener = HandOverListener::start(dir_, [&](std::string p) { inbox.push(std::move(p)); });
    ASSERT_TRUE(listener.ok());

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The lengths are given explicitly because a string built from the bare literal would end at
    // its first zero byte. The header is four tag bytes, then the length with its low byte first.
    const std::vector<Case> cases = {
        {"wrong tag", std::string("\x01\x02\x03\x04\x00\x00\x00\x00", 8)},
        {"length beyond the limit", std::string("\x56\x52\x4e\x57\xff\xff\xff\x7f", 8)},
        {"header cut short", std::string("\x56\x52\x4e", 3)},
    };
    for (const auto& c : cases) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (dir_ + "/instance.sock").c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << c.name;
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        // The half-close above means that the three-byte header can never be completed, while this
        // side can still read. A read of 0 is the listener closing without a single reply byte.
        char reply[4];
        EXPECT_EQ(::read(fd, reply, sizeof reply), 0) << c.name;
        ::close(fd);
    }
    // The listener still serves proper messages afterwards.
    EXPECT_TRUE(hand_over_path(dir_, "/ok", quick()));
    ASSERT_TRUE(inbox.wait_for(1));
    // Only "/ok" is there, so none of the three bad messages reached the callback.
    EXPECT_EQ(inbox.paths, std::vector<std::string>{"/ok"});
}

TEST_F(SingleInstanceTest, ASlowPeerNeitherBlocksTheNextNorTakesLongerThanItsDeadline) {
    Inbox inbox;
    auto listener = HandOverListener::start(dir_, [&](std::string p) { inbox.push(std::move(p)); });
    ASSERT_TRUE(listener.ok());
    // A peer that sends a proper message one byte at a time, slowly.
    const std::string slow_message = std::string("\x56\x52\x4e\x57\x0a\x00\x00\x00", 8) + "/slow/path";
    std::atomic<std::size_t> delivered{0};
    // The message is 18 bytes, 8 of header and 10 of path; at one byte every 300 ms it would need
    // about 5.4 s.
    std::thread slow([&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (dir_ + "/instance.sock").c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            for (char c : slow_message) {
                // Once the listener has closed the connection, MSG_NOSIGNAL turns the SIGPIPE that
                // would end the test program into a failed send, which ends the loop.
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
                ++delivered;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        ::close(fd);
    });
    // Lets the slow peer connect first, so that "/fast" arrives while it is still sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HandOverTiming timing = quick();
    // Far less than the 5.4 s of the slow message: a listener that read that one to its end first
    // would miss this limit.
    timing.reply_timeout = std::chrono::milliseconds(1000);
    EXPECT_TRUE(hand_over_path(dir_, "/fast", timing));
    slow.join();
    // The slow one was cut off at its deadline, before its message was whole.
    EXPECT_LT(delivered.load(), slow_message.size());
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.paths, std::vector<std::string>{"/fast"});
}

TEST_F(SingleInstanceTest, InstanceFolderIsPrivateUnderTheRuntimeFolder) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer from getenv. `old` itself is afterwards
    // only tested for null, to choose between restoring and unsetting.
    std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    fs::create_directory(dir_ + "/varnwick");
    ::chmod((dir_ + "/varnwick").c_str(), 0755);
    auto folder = instance_folder();
    // The environment is put back before the first assertion, since a failing ASSERT leaves the
    // test at once.
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, dir_ + "/varnwick");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    // The folder existed with 0755, so instance_folder() must tighten an existing folder and not
    // only create new ones with the right mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, InstanceFolderRefusesALink) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    fs::create_directory(dir_ + "/elsewhere");
    // The link leads to a real, usable folder, so being a link is the only reason to refuse it.
    fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/varnwick");
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    auto folder = instance_folder();
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(folder.ok());
}

}  // namespace
}  // namespace varnwick
