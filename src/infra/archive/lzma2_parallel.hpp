#pragma once
// LZMA2 on several threads: the data is cut into blocks, each block is
// packed on its own (its first chunk resets the dictionary) and the packed
// blocks are joined in order into one LZMA2 stream that any LZMA2 decoder
// reads. Costs a little ratio at block edges; gains every core.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/worker.hpp"
#include "domain/result.hpp"

namespace varnwick {

class ParallelLzma2 {
public:
    // Where packed bytes go, in order.
    using Sink = std::function<Status(std::span<const std::uint8_t>)>;

    // `preset` as for xz (0..9); `threads` 0 for one per core.
    ParallelLzma2(std::uint32_t preset, unsigned threads);
    ~ParallelLzma2();
    ParallelLzma2(const ParallelLzma2&) = delete;
    ParallelLzma2& operator=(const ParallelLzma2&) = delete;

    // The coder properties of the stream (its dictionary size).
    std::vector<std::uint8_t> properties() const;

    // Starts a new stream whose packed bytes go to `sink`.
    void start(Sink sink);
    Status write(std::span<const std::uint8_t> bytes);
    // Ends the stream: every block packed and handed to the sink, then the
    // end mark. Gives the stream's packed size.
    Result<std::uint64_t> finish();

private:
    struct Block {
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> output;
        bool done = false;
        bool failed = false;
    };
    void work();
    void submit();
    // Hands the oldest block to the sink once it is packed.
    Status drain_oldest();

    std::uint32_t dict_size_ = 0;
    std::uint32_t preset_ = 6;
    std::size_t block_size_ = 0;
    std::size_t max_in_flight_ = 0;
    Sink sink_;
    std::uint64_t packed_ = 0;
    std::shared_ptr<Block> filling_;

    std::mutex mutex_;
    std::condition_variable wake_workers_, wake_owner_;
    std::deque<std::shared_ptr<Block>> queue_;     // waiting for a worker
    std::deque<std::shared_ptr<Block>> in_order_;  // every block not yet handed on
    bool stopping_ = false;
    std::atomic<bool> abandon_ = false;  // the owner goes away: stop packing
    std::vector<WorkerThread> workers_;
    std::vector<std::shared_ptr<Block>> spare_;  // emptied blocks, their buffers kept
};

}  // namespace varnwick
