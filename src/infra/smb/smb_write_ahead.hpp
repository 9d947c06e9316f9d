#pragma once
// The blocks of a large SMB upload written side by side. The SMB client
// sends one write at a time and waits for its answer, so a lone writer
// leaves the connection idle while the server stores each block. Here
// helper threads, each with a connection and a handle of its own on the
// same file, keep several writes in flight (as a client with asynchronous
// writes would). A helper the server turns away (it allows few
// connections) is left out; with none left, the caller writes by itself.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/worker.hpp"
#include "domain/result.hpp"
#include "platform/io_buffer.hpp"

namespace varnwick {

class SmbWriteAhead {
public:
    // Starts the helpers on `unc`, a file the caller made and holds open.
    explicit SmbWriteAhead(std::string unc);
    // Stops the helpers, dropping blocks not yet written, and joins them.
    ~SmbWriteAhead();
    SmbWriteAhead(const SmbWriteAhead&) = delete;
    SmbWriteAhead& operator=(const SmbWriteAhead&) = delete;

    // Whether any helper opened the file.
    bool started() const;
    // Queues the first `length` bytes of `block` at `offset`; waits while
    // enough are queued. A failure of an earlier block comes back here.
    Status add(std::uint64_t offset, platform::IoBuffer block, std::size_t length);
    // Waits until every block is written and the helpers closed the file.
    Status finish();
    // A buffer a helper is done with (an empty one when none is spare): the
    // next block fills it without faulting in fresh pages.
    platform::IoBuffer spare_block();

private:
    struct Block {
        std::uint64_t offset;
        platform::IoBuffer bytes;
        std::size_t length;
    };
    void run(std::function<bool()> interrupted);
    void fail(Error error);

    const std::string unc_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queued_;
    std::vector<platform::IoBuffer> spare_;
    std::size_t writing_ = 0;
    std::size_t opening_ = 0;
    std::size_t open_ = 0;  // helpers holding the file
    std::optional<Error> failure_;
    bool stopping_ = false;
    std::vector<WorkerThread> helpers_;
};

}  // namespace varnwick
