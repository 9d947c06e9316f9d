#pragma once
// A cancel flag shared between the thread that asks and the worker that obeys.
#include <atomic>
#include <memory>

namespace varnwick {

class CancelFlag {
public:
    CancelFlag() : f_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { f_->store(true, std::memory_order_relaxed); }
    bool is_cancelled() const { return f_->load(std::memory_order_relaxed); }
    void reset() const { f_->store(false, std::memory_order_relaxed); }
    bool same_as(const CancelFlag& o) const { return f_ == o.f_; }

private:
    std::shared_ptr<std::atomic<bool>> f_;
};

}  // namespace varnwick
