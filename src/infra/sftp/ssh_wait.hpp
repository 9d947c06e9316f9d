#pragma once
// Drives one step of a non-blocking libssh session (handshake, login, channel
// open) to its end on the calling thread, giving up at the connect's
// deadline or as soon as the cancel flag is set.
#include <libssh/libssh.h>

#include <chrono>
#include <functional>
#include <optional>

#include "core/cancel.hpp"
#include "infra/remote/connect_error.hpp"

namespace varnwick {

class SshWait {
public:
    using Clock = std::chrono::steady_clock;
    SshWait(ssh_session session, Clock::time_point deadline, CancelFlag cancel, RemoteConnectError on_deadline)
        : session_(session), deadline_(deadline), cancel_(std::move(cancel)), on_deadline_(std::move(on_deadline)) {}

    // Calls `step` until it answers something other than `again`. When the
    // wait is given up the answer is `failed` and stopped() says why.
    int run(const std::function<int()>& step, int again, int failed);
    const std::optional<RemoteConnectError>& stopped() const { return stopped_; }

private:
    ssh_session session_;
    Clock::time_point deadline_;
    CancelFlag cancel_;
    RemoteConnectError on_deadline_;
    std::optional<RemoteConnectError> stopped_;
};

}  // namespace varnwick
