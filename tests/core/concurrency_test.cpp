#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/language.hpp"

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
    n.detach();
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

TEST(Worker, GuardTurnsExceptionsIntoInternalError) {
    set_language(Language::English);
    Result<int> r = run_guarded([]() -> Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "Internal error: boom");
    set_language(Language::Russian);
    Status s = run_guarded([]() -> Status { throw 42; });
    EXPECT_EQ(s.error().text, "Внутренняя ошибка: unknown exception");
    set_language(Language::English);
    Result<int> fine = run_guarded([]() -> Result<int> { return 5; });
    EXPECT_EQ(fine.value(), 5);
}
