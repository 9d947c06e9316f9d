#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/language.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;

TEST(Channel, TellsEmptyFromDisconnected) {
    auto ch = make_channel<int>();
    int v = 0;
    EXPECT_EQ(ch.receiver.try_recv(v), RecvStatus::Empty);
    ch.sender.send(7);
    ch.sender.reset();
    // Values sent before the last sender left are still delivered.
    EXPECT_EQ(ch.receiver.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(ch.receiver.try_recv(v), RecvStatus::Disconnected);
}

TEST(Channel, ManyProducersDeliverEverythingInPerSenderOrder) {
    auto ch = make_channel<std::pair<int, int>>();
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([s = ch.sender, t] {
            for (int i = 0; i < kEach; ++i) s.send({t, i});
        });
    }
    ch.sender.reset();
    std::vector<int> next(kThreads, 0);
    int total = 0;
    std::pair<int, int> v;
    while (ch.receiver.recv(v) == RecvStatus::Value) {
        EXPECT_EQ(v.second, next[v.first]++);
        ++total;
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(total, kThreads * kEach);
}

TEST(Channel, SendAfterReceiverGoneIsRefused) {
    auto ch = make_channel<int>();
    ch.receiver.close();
    EXPECT_FALSE(ch.sender.send(1));
}

TEST(Channel, RecvTimeoutWakesWhenSenderDies) {
    auto ch = make_channel<int>();
    std::thread t([s = std::move(ch.sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        s.reset();
    });
    int v;
    EXPECT_EQ(ch.receiver.recv_timeout(v, 5s), RecvStatus::Disconnected);
    t.join();
}

TEST(CancelFlag, CopiesShareOneFlag) {
    CancelFlag a;
    CancelFlag b = a;
    EXPECT_FALSE(b.is_cancelled());
    a.cancel();
    EXPECT_TRUE(b.is_cancelled());
    EXPECT_TRUE(a.same_as(b));
    EXPECT_FALSE(a.same_as(CancelFlag{}));
}

TEST(RepaintNotifier, SafeBeforeAttachAndAfterDetach) {
    RepaintNotifier n;
    n.request();  // nothing attached yet
    std::atomic<int> calls{0};
    n.attach([&] { ++calls; });
    RepaintNotifier copy = n;
    std::thread t([copy] {
        for (int i = 0; i < 100; ++i) copy.request();
    });
    t.join();
    EXPECT_EQ(calls.load(), 100);
    n.unhook();
    copy.request();
    EXPECT_EQ(calls.load(), 100);
}

TEST(Worker, NamesThreadWithFirstFifteenBytes) {
    EXPECT_EQ(thread_name_prefix("varnwick-quick-view"), "varnwick-quick-");
    EXPECT_EQ(thread_name_prefix("drive-watch"), "drive-watch");
    // "ж" is two bytes; a cut inside it backs off to the boundary.
    EXPECT_EQ(thread_name_prefix("abcdefghijklmnж"), "abcdefghijklmn");

    char seen[32] = {};
    auto t = spawn_worker("varnwick-img-estimate", 32u << 20,
                          [&] { pthread_getname_np(pthread_self(), seen, sizeof seen); });
    ASSERT_TRUE(t.ok());
    t->join();
    EXPECT_STREQ(seen, "varnwick-img-es");
}

// What the failure reporter heard, in order.
struct HeardFaults {
    static std::vector<std::string>& lines() {
        static std::vector<std::string> heard;
        return heard;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static void hear(std::string_view name, std::string_view what) {
        std::lock_guard lk(mutex());
        lines().push_back(std::string(name) + ": " + std::string(what));
    }
    static std::vector<std::string> take() {
        std::lock_guard lk(mutex());
        return std::exchange(lines(), {});
    }
};

class WorkerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        set_worker_failure_reporter(&HeardFaults::hear);
        HeardFaults::take();
    }
    void TearDown() override { set_worker_failure_reporter(nullptr); }
};

// A body that throws is reported once, under its thread's name, whether the
// exception escapes the body or a guard turns it into a result.
TEST_F(WorkerFaults, ReachTheReporterOnceUnderTheThreadsName) {
    auto escaping = spawn_worker("fault-escapes", 0, [] { throw std::runtime_error("the disk went away"); });
    ASSERT_TRUE(escaping.ok());
    escaping->join();
    auto odd = spawn_worker("fault-odd", 0, [] { throw 7; });
    ASSERT_TRUE(odd.ok());
    odd->join();
    Result<int> guarded = Error(ErrorKind::Other, "not run");
    auto guarding = spawn_worker("fault-guarded", 0, [&] {
        guarded = run_guarded([]() -> Result<int> { throw std::runtime_error("bad header"); });
    });
    ASSERT_TRUE(guarding.ok());
    guarding->join();
    auto fine = spawn_worker("no-fault", 0, [] {});
    ASSERT_TRUE(fine.ok());
    fine->join();
    EXPECT_EQ(HeardFaults::take(), (std::vector<std::string>{"fault-escapes: the disk went away",
                                                             "fault-odd: unknown exception",
                                                             "fault-guarded: bad header"}));
    EXPECT_EQ(test::english(guarded.error()), "Internal error: bad header");
}

// Work nobody waits for is still waited for at exit, within the bound: an
// ended thread is joined, one asked to stop stops, one stuck is left behind
// once the bound has passed, and the wait does not last much longer.
TEST(WorkerExit, WaitsForHandedOverWorkWithinTheBound) {
    ASSERT_EQ(wait_for_background_workers(10s), 0u) << "work of earlier cases still running";

    std::atomic<bool> quick_done{false};
    auto quick = spawn_worker("exit-quick", 0, [&] { quick_done = true; });
    ASSERT_TRUE(quick.ok());
    finish_in_background(std::move(*quick));

    auto stop = std::make_shared<std::promise<void>>();
    auto watch = spawn_worker("exit-watch", 0, [stopped = stop->get_future().share()] { stopped.wait(); });
    ASSERT_TRUE(watch.ok());
    finish_in_background(std::move(*watch), [stop] { stop->set_value(); });

    // Dropped while running: the handle gives it to the exit wait. Left
    // behind below, it may end after this case, so it owns what it touches.
    std::promise<void> release;
    auto dropped_ended = std::make_shared<std::atomic<bool>>(false);
    {
        auto dropped = spawn_worker("exit-dropped", 0, [dropped_ended, released = release.get_future().share()] {
            released.wait();
            *dropped_ended = true;
        });
        ASSERT_TRUE(dropped.ok());
    }

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_background_workers(200ms), 1u);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(quick_done);
    EXPECT_FALSE(*dropped_ended);
    // Left behind, it still ends on its own; nothing is waited for twice.
    release.set_value();
    EXPECT_EQ(wait_for_background_workers(0ms), 0u);
}

TEST(Worker, GuardTurnsExceptionsIntoInternalError) {
    Result<int> r = run_guarded([]() -> Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::english(r.error()), "Internal error: boom");
    Status s = run_guarded([]() -> Status { throw 42; });
    EXPECT_EQ(test::russian(s.error()), "Внутренняя ошибка: unknown exception");
    Result<int> fine = run_guarded([]() -> Result<int> { return 5; });
    EXPECT_EQ(fine.value(), 5);
}
