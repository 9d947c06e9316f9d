#include "infra/archive/lzma2_parallel.hpp"

#include <lzma.h>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "domain/message.hpp"
#include "platform/usable_cores.hpp"

namespace varnwick {
namespace {

constexpr unsigned kMaxThreads = 8;

Error encoder_error() { return Error(ErrorKind::Other, msg("Archive write failed")); }

// One block packed as a whole LZMA2 stream, end mark included, by a stream
// kept per worker: its match finder's memory is made once, not per block.
bool pack_block(lzma_stream& z, const lzma_options_lzma& options, const std::vector<std::uint8_t>& in,
                std::vector<std::uint8_t>& out, const std::atomic<bool>& abandon) {
    lzma_options_lzma opt = options;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&z, filters) != LZMA_OK) return false;
    // LZMA2 never grows data by more than a few bytes per 64 KiB chunk.
    out.resize(in.size() + in.size() / 4096 + 64);
    // The input is handed over a piece at a time so that an abandoned
    // stream stops its workers within a fraction of a second.
    constexpr std::size_t kPiece = 256 * 1024;
    std::size_t given = 0;
    z.next_in = in.data();
    z.avail_in = 0;
    z.next_out = out.data();
    z.avail_out = out.size();
    for (;;) {
        if (z.avail_in == 0 && given < in.size()) {
            if (abandon.load(std::memory_order_relaxed)) return false;
            z.avail_in = std::min(kPiece, in.size() - given);
            given += z.avail_in;
        }
        const lzma_ret rc = lzma_code(&z, given == in.size() ? LZMA_FINISH : LZMA_RUN);
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) return false;
        if (z.avail_out == 0) {
            const std::size_t used = out.size();
            out.resize(used * 2);
            z.next_out = out.data() + used;
            z.avail_out = out.size() - used;
        }
    }
    out.resize(out.size() - z.avail_out);
    return !out.empty() && out.back() == 0x00;
}

}  // namespace

ParallelLzma2::ParallelLzma2(std::uint32_t preset, unsigned threads) : preset_(preset) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, preset_);
    dict_size_ = opt.dict_size;
    // Blocks of twice the dictionary: the ratio stays close to one stream's
    // while a few hundred megabytes still keep every core busy.
    block_size_ = static_cast<std::size_t>(dict_size_) * 2;
    if (threads == 0) threads = platform::usable_cores();
    threads = std::min(threads, kMaxThreads);
    max_in_flight_ = threads + 1;
    for (unsigned i = 0; i < threads; ++i) {
        auto worker = spawn_worker("lzma2-pack", kDefaultWorkerStack, [this] { work(); });
        if (!worker) break;
        workers_.push_back(std::move(worker).value());
    }
    // Fewer threads pack slower; none would leave every block waiting.
    if (workers_.empty()) throw std::runtime_error("no thread could be started to pack LZMA2 blocks");
}

ParallelLzma2::~ParallelLzma2() {
    abandon_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_workers_.notify_all();
    for (auto& t : workers_) t.join();
}

std::vector<std::uint8_t> ParallelLzma2::properties() const {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, preset_);
    lzma_filter filter{LZMA_FILTER_LZMA2, &opt};
    std::uint32_t size = 0;
    lzma_properties_size(&size, &filter);
    std::vector<std::uint8_t> props(size);
    lzma_properties_encode(&filter, props.data());
    return props;
}

void ParallelLzma2::work() {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, preset_);
    lzma_stream z = LZMA_STREAM_INIT;
    for (;;) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            wake_workers_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;
            block = std::move(queue_.front());
            queue_.pop_front();
        }
        bool ok = false;
        try {
            ok = pack_block(z, options, block->input, block->output, abandon_);
        } catch (...) {
            // The block fails, so the owner does not wait for it forever.
            report_worker_failure("lzma2-pack", current_exception_text());
        }
        {
            std::lock_guard lock(mutex_);
            block->failed = !ok;
            block->done = true;
        }
        wake_owner_.notify_all();
    }
    lzma_end(&z);
}

void ParallelLzma2::start(Sink sink) {
    sink_ = std::move(sink);
    packed_ = 0;
}

void ParallelLzma2::submit() {
    if (!filling_ || filling_->input.empty()) return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(filling_);
        in_order_.push_back(std::move(filling_));
    }
    filling_.reset();
    wake_workers_.notify_one();
}

Status ParallelLzma2::drain_oldest() {
    std::shared_ptr<Block> block;
    {
        std::unique_lock lock(mutex_);
        block = in_order_.front();
        wake_owner_.wait(lock, [&] { return block->done; });
        in_order_.pop_front();
    }
    if (block->failed) return encoder_error();
    // Every block but the stream's last loses its end mark: the next block's
    // dictionary reset continues the one stream.
    const bool last = in_order_.empty() && !filling_;
    std::span<const std::uint8_t> packed(block->output);
    if (!last) packed = packed.first(packed.size() - 1);
    Status s = sink_(packed);
    packed_ += packed.size();
    block->input.clear();
    block->output.clear();
    block->done = block->failed = false;
    spare_.push_back(std::move(block));
    return s;
}

Status ParallelLzma2::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (!filling_) {
            if (!spare_.empty()) {
                filling_ = std::move(spare_.back());
                spare_.pop_back();
            } else {
                filling_ = std::make_shared<Block>();
            }
            filling_->input.reserve(block_size_);
        }
        const std::size_t take = std::min(bytes.size(), block_size_ - filling_->input.size());
        filling_->input.insert(filling_->input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (filling_->input.size() == block_size_) {
            submit();
            if (in_order_.size() >= max_in_flight_) {
                if (Status s = drain_oldest(); !s) return s;
            }
        }
    }
    return {};
}

Result<std::uint64_t> ParallelLzma2::finish() {
    submit();
    while (!in_order_.empty()) {
        if (Status s = drain_oldest(); !s) return std::move(s).take_error();
    }
    return packed_;
}

}  // namespace varnwick
