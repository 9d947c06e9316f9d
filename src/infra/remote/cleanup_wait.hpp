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
// bound above and then give up; without a Cancel they wait as always.
class RemoteCleanupWait {
public:
    RemoteCleanupWait();

private:
    platform::SocketInterruptScope scope_;
};

}  // namespace varnwick
