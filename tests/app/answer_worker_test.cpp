#include "app/answer_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/language.hpp"

namespace varnwick {
namespace {

// Whatever the work does, exactly one answer arrives, the channel closes
// after it, and the window is asked for a frame; an exception never leaves
// the worker.
TEST(AnswerWorker, EveryEndOfTheWorkAnswersOnceAndAsksForAFrame) {
    set_language(Language::English);
    struct Case {
        const char* what;
        std::function<WorkAnswer()> work;
        WorkAnswer expected;
    };
    const Case cases[] = {
        {"went through", [] { return WorkAnswer{}; }, std::nullopt},
        {"refused", [] { return WorkAnswer{"“a” already exists"}; }, "“a” already exists"},
        {"threw", []() -> WorkAnswer { throw std::runtime_error("boom"); }, "Internal error: boom"},
        {"threw a non-exception", []() -> WorkAnswer { throw 7; }, "Internal error: unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto frames = std::make_shared<std::atomic<int>>(0);
        RepaintNotifier repaint;
        repaint.attach([frames] { ++*frames; });
        auto answer = start_answer_worker("answer-test", c.work, repaint);
        ASSERT_TRUE(answer.ok());
        WorkAnswer got = "(nothing arrived)";
        ASSERT_EQ(answer->recv_timeout(got, std::chrono::seconds(10)), RecvStatus::Value);
        EXPECT_EQ(got, c.expected);
        WorkAnswer more;
        EXPECT_EQ(answer->recv_timeout(more, std::chrono::seconds(10)), RecvStatus::Disconnected);
        // The frame is asked for right after the channel closed.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames->load() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(frames->load(), 1);
        repaint.unhook();
    }
}

}  // namespace
}  // namespace varnwick
