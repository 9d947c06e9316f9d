#pragma once
// One update check running on its own thread, so that the interface never
// waits for the network. The thread co-owns only the channel's sending end
// and the cancel flag: dropping the run cancels it and hands the thread to
// the exit wait, so the interface never waits for it to notice.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/worker.hpp"
#include "infra/update/release_check.hpp"

namespace varnwick {

class ReleaseCheckRun {
public:
    // Starts the check of `url`; `wake` is called (from the check's thread)
    // once the outcome is ready.
    ReleaseCheckRun(std::string url, std::string current, std::function<void()> wake);
    ~ReleaseCheckRun();
    ReleaseCheckRun(const ReleaseCheckRun&) = delete;
    ReleaseCheckRun& operator=(const ReleaseCheckRun&) = delete;

    // The outcome once the check ended; a check whose thread ended without
    // one counts as a network failure.
    std::optional<ReleaseOutcome> take();
    void cancel() { cancel_.cancel(); }

private:
    CancelFlag cancel_;
    Receiver<ReleaseOutcome> outcome_;
    WorkerThread thread_;
};

}  // namespace varnwick
