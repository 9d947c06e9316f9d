#pragma once
// The clean-up after a cancelled transfer (the answers still awaited, the
// handle to close, the temporary file to remove) still talks to the server,
// but only briefly: a server that does not answer within the bound keeps
// what is left for the next connection to sweep, and the job ends.
#include <chrono>

#include "platform/tcp_socket.hpp"

namespace varnwick {

inline constexpr std::chrono::milliseconds kRemoteCleanupBound{250};

// While one lives, this thread's waits on a server ignore a Cancel for the
// bound above and then give up; without a Cancel they wait as always. The
// clean-up steps of one transfer follow one another on its thread, and
// share the bound: it counts from the first wait of theirs that found the
// Cancel, so a silent server costs it once, not once per step.
class RemoteCleanupWait {
public:
    RemoteCleanupWait();
    ~RemoteCleanupWait();
    RemoteCleanupWait(const RemoteCleanupWait&) = delete;
    RemoteCleanupWait& operator=(const RemoteCleanupWait&) = delete;

private:
    platform::SocketInterruptScope scope_;
};

// Whether a clean-up wait lives on this thread: its bound already gave a
// live server its time to answer, so a watcher of the thread's calls adds
// none of its own.
bool remote_cleanup_under_way();

}  // namespace varnwick
