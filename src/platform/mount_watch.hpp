#pragma once
// Notice when the mount table changes: the kernel marks /proc/self/mountinfo
// readable-with-priority after every mount and unmount.
#include <chrono>
#include <memory>

namespace varnwick::platform {

class MountWatch {
public:
    // Nothing when the mount table cannot be opened; the caller then polls.
    static std::unique_ptr<MountWatch> open();
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // Waits at most `timeout`; true when the table changed meanwhile.
    bool wait(std::chrono::milliseconds timeout);
    // Ends the current wait and every later one at once (the watcher is
    // stopping). Any thread may call it.
    void wake();

private:
    MountWatch(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
    void rearm();
    int fd_;
    int wake_fd_;
};

}  // namespace varnwick::platform
