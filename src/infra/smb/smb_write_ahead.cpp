#include "infra/smb/smb_write_ahead.hpp"

#include "core/queue.hpp"
#include "core/worker.hpp"
#include "infra/smb/smb_fs.hpp"
#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

// Two writes in flight beside each other keep the server storing one block
// while the next arrives; more add connections (and server processes)
// without adding speed.
constexpr std::size_t kHelpers = 2;
// Blocks waiting for a helper: the memory an upload holds is this many
// blocks and one more per helper.
constexpr std::size_t kQueued = 2;

}  // namespace

SmbWriteAhead::SmbWriteAhead(std::string unc) : unc_(std::move(unc)) {
    // The helpers hear the Cancel of the thread that writes the file.
    std::function<bool()> interrupted = platform::socket_interrupt_of_this_thread();
    opening_ = kHelpers;
    for (std::size_t i = 0; i < kHelpers; ++i) {
        auto helper = spawn_worker("smb-write-ahead", kDefaultWorkerStack, [this, interrupted] { run(interrupted); });
        if (helper) {
            helpers_.push_back(std::move(helper).value());
        } else {
            // One helper fewer; none leaves started() false and the caller
            // writes by itself.
            std::lock_guard lock(mutex_);
            --opening_;
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opening_ == 0; });
}

SmbWriteAhead::~SmbWriteAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.clear();
    }
    changed_.notify_all();
    for (WorkerThread& t : helpers_) t.join();
}

bool SmbWriteAhead::started() const {
    std::lock_guard lock(mutex_);
    return open_ > 0;
}

void SmbWriteAhead::fail(Error error) {
    if (!failure_) failure_ = std::move(error);
    queued_.clear();
}

Status SmbWriteAhead::add(std::uint64_t offset, platform::IoBuffer block, std::size_t length) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || open_ == 0 || queued_.size() < kQueued; });
    if (failure_) return *failure_;
    if (open_ == 0) return Error(ErrorKind::BrokenPipe, "");
    queued_.push_back({offset, std::move(block), length});
    lock.unlock();
    changed_.notify_all();
    return {};
}

Status SmbWriteAhead::finish() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || (queued_.empty() && writing_ == 0); });
        stopping_ = true;
    }
    changed_.notify_all();
    // Each helper closes its handle on the way out, which may still fail.
    for (WorkerThread& t : helpers_) t.join();
    helpers_.clear();
    std::lock_guard lock(mutex_);
    if (failure_) return *failure_;
    return {};
}

platform::IoBuffer SmbWriteAhead::spare_block() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    platform::IoBuffer block = std::move(spare_.back());
    spare_.pop_back();
    return block;
}

void SmbWriteAhead::run(std::function<bool()> interrupted) {
    std::optional<platform::SocketInterruptScope> scope;
    if (interrupted) scope.emplace(std::move(interrupted));
    Result<SmbFilePtr> file = Error();
    try {
        file = smb_open_for_writing(unc_);
    } catch (...) {
        file = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
    }
    {
        std::lock_guard lock(mutex_);
        --opening_;
        if (file) ++open_;
    }
    changed_.notify_all();
    if (!file) return;
    try {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            if (queued_.empty()) break;
            Block block = std::move(queued_.front());
            queued_.pop_front();
            ++writing_;
            lock.unlock();
            Status written = (*file)->write_at(block.offset, block.bytes.data(), block.length);
            lock.lock();
            --writing_;
            spare_.push_back(std::move(block.bytes));
            if (!written) fail(std::move(written).take_error());
            changed_.notify_all();
        }
        --open_;
        lock.unlock();
        Status closed = (*file)->close();
        lock.lock();
        if (!closed) fail(std::move(closed).take_error());
        lock.unlock();
        changed_.notify_all();
    } catch (...) {
        std::lock_guard lock(mutex_);
        fail(Error(ErrorKind::Other, worker_failure_text(std::current_exception())));
        changed_.notify_all();
    }
}

}  // namespace varnwick
