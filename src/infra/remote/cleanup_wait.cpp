#include "infra/remote/cleanup_wait.hpp"

namespace varnwick {

RemoteCleanupWait::RemoteCleanupWait()
    : scope_([outer = platform::socket_interrupt_of_this_thread(), start = std::chrono::steady_clock::now()] {
          return outer && outer() && std::chrono::steady_clock::now() - start > kRemoteCleanupBound;
      }) {}

}  // namespace varnwick
