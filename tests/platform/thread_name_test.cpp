/*
 * Checks the name a thread gives itself, read back through pthread_getname_np on that same thread.
 */
#include "platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace varnwick::platform {
namespace {

std::string name_seen_inside(std::string_view given) {
    std::string seen;
    std::thread([&] {
        name_this_thread(given);
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = buf;
    }).join();
    return seen;
}

TEST(ThreadName, TheKernelKeepsTheFirstFifteenBytesOfWholeCharacters) {
    EXPECT_EQ(name_seen_inside("folder-watch"), "folder-watch");
    EXPECT_EQ(name_seen_inside("process-reaper-thread"), "process-reaper-");
    // The last letter takes two UTF-8 bytes: 14 + 2 = 16 is over fifteen, so it goes whole.
    EXPECT_EQ(name_seen_inside("abcdefghijklmnж"), "abcdefghijklmn");
}

}  // namespace
}  // namespace varnwick::platform
