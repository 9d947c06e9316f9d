// The write-behind of large downloads: every block reaches the file whole
// and in order while the caller refills the other buffer, and a failed write
// is reported to the caller and ends the writing.
#include "infra/xfer/xfer_write_behind.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace varnwick {
namespace {

// Two buffers refilled in turn, as the copy does; a slow sink makes a
// refill of a buffer that is still being written show up as wrong bytes.
TEST(XferWriteBehind, WritesEveryBlockWholeAndInOrder) {
    std::string written;
    const ByteSink slow = [&](std::string_view bytes) -> Status {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        written.append(bytes);
        return {};
    };
    std::string expected;
    {
        XferWriteBehind behind(slow);
        std::array<std::string, 2> buffers;
        for (int block = 0; block < 20; ++block) {
            std::string& buffer = buffers[static_cast<std::size_t>(block % 2)];
            buffer.assign(1000 + static_cast<std::size_t>(block), static_cast<char>('a' + block));
            expected += buffer;
            ASSERT_TRUE(behind.put(buffer));
        }
        ASSERT_TRUE(behind.finish());
    }
    EXPECT_EQ(written, expected);
}

TEST(XferWriteBehind, FailedWriteComesBackAndStopsTheRest) {
    int writes = 0;
    const ByteSink failing_second = [&](std::string_view) -> Status {
        if (++writes == 2) return Error(ErrorKind::StorageFull, "full");
        return {};
    };
    XferWriteBehind behind(failing_second);
    const std::string block(100, 'x');
    Status outcome;
    for (int i = 0; i < 10 && outcome; ++i) outcome = behind.put(block);
    if (outcome) outcome = behind.finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ErrorKind::StorageFull);
    EXPECT_EQ(writes, 2);
    // Later calls keep the failure.
    EXPECT_FALSE(behind.finish());
}

}  // namespace
}  // namespace varnwick
