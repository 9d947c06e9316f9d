#pragma once
// The local writes of a large download made on a thread of their own, while
// the copying thread receives the next block from the server: one after the
// other, the server's connection waits through every write into the page
// cache and the disk through every answer. A block handed over is written
// before the next one is taken, so two buffers in turn are enough. Without a
// thread (none could be made) each block is written at once.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/worker.hpp"
#include "domain/result.hpp"
#include "infra/xfer/xfer_copy.hpp"

namespace varnwick {

class XferWriteBehind {
public:
    explicit XferWriteBehind(ByteSink sink);
    // Waits for the block being written: its bytes belong to the caller.
    ~XferWriteBehind();
    XferWriteBehind(const XferWriteBehind&) = delete;
    XferWriteBehind& operator=(const XferWriteBehind&) = delete;

    // Waits until the block handed over before is written and hands over
    // `bytes`, which stay untouched until the next put or finish. A failed
    // write comes back here, and every block after it is refused.
    Status put(std::string_view bytes);
    // Waits until every block is written.
    Status finish();

private:
    void run();
    // Waits until no block is pending; with the lock held.
    Status settled(std::unique_lock<std::mutex>& lock);

    const ByteSink sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string_view> pending_;
    std::optional<Error> failure_;
    bool stopping_ = false;
    WorkerThread writer_;
};

}  // namespace varnwick
