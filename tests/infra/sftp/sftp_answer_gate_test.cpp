// The gate a thread waits at for the ends of the chains it started: each
// wait ends once its own chain is done, whatever the order in which chains
// end, however few of the others ever do, and at once on a Cancel.
#include "infra/sftp/sftp_answer_gate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;

struct Chain {
    std::atomic<bool> answered{false};
    void end(SftpAnswerGate& gate) {
        answered.store(true, std::memory_order_release);
        gate.done();
    }
};

// Chains started on the waiting thread end on another one in the order
// given (by index), a little apart; the waits go oldest first, and the
// chains named in `never` never end (as a connection that broke under the
// others' waits leaves them to their time-outs).
struct Case {
    const char* what;
    std::vector<int> end_order;
    std::vector<int> waited;
};

TEST(SftpAnswerGateTest, EachWaitEndsOnceItsChainIsDoneInAnyOrder) {
    const Case cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"reversed", {7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"the oldest alone, the rest never", {0}, {0}},
        {"every other one", {1, 3, 0, 5, 2}, {0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto gate = std::make_shared<SftpAnswerGate>();
        std::array<Chain, 8> chains;
        std::thread answers([&] {
            for (int i : c.end_order) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                chains[static_cast<std::size_t>(i)].end(*gate);
            }
        });
        const auto start = Clock::now();
        for (int i : c.waited) EXPECT_TRUE(gate->wait(chains[static_cast<std::size_t>(i)].answered, true));
        // Each wait ends soon after its own chain is done.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        answers.join();
        for (int i : c.waited) EXPECT_TRUE(chains[static_cast<std::size_t>(i)].answered.load());
    }
}

TEST(SftpAnswerGateTest, CancelEndsTheWaitAndALateAnswerIsStillTaken) {
    const auto gate = std::make_shared<SftpAnswerGate>();
    Chain chain;
    std::atomic<bool> cancel{false};
    {
        const platform::SocketInterruptScope scope([&] { return cancel.load(); });
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cancel = true;
        });
        const auto start = Clock::now();
        EXPECT_FALSE(gate->wait(chain.answered, true));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        canceller.join();
        // Asked again under the same Cancel: no wait at all.
        EXPECT_FALSE(gate->wait(chain.answered, true));
        // The answer that comes after the Cancel, as a chain's last answer
        // racing the Cancel does, is waited for without heeding it.
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            chain.end(*gate);
        });
        EXPECT_TRUE(gate->wait(chain.answered, false));
        late.join();
    }
    // Done before the wait: no sleep at all.
    Chain done;
    done.end(*gate);
    EXPECT_TRUE(gate->wait(done.answered, true));
}

TEST(SftpAnswerGateTest, ManyThreadsEndingChainsOfOneWaiter) {
    // The ssh thread is one, but a dead connection answers on the sending
    // thread: ends come from several threads at once.
    const auto gate = std::make_shared<SftpAnswerGate>();
    constexpr int kChains = 2000;
    std::vector<Chain> chains(kChains);
    std::vector<std::thread> enders;
    for (int t = 0; t < 4; ++t) {
        enders.emplace_back([&, t] {
            for (int i = t; i < kChains; i += 4) chains[static_cast<std::size_t>(i)].end(*gate);
        });
    }
    for (auto& chain : chains) ASSERT_TRUE(gate->wait(chain.answered, true));
    for (auto& t : enders) t.join();
}

}  // namespace
}  // namespace varnwick
