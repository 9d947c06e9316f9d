#include "platform/mount_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace varnwick::platform {

std::unique_ptr<MountWatch> MountWatch::open() {
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<MountWatch> w(new MountWatch(fd));
    w->rearm();
    return w;
}

MountWatch::~MountWatch() { ::close(fd_); }

// The change mark is cleared by reading the table again from the start.
void MountWatch::rearm() {
    ::lseek(fd_, 0, SEEK_SET);
    char buf[8192];
    while (::read(fd_, buf, sizeof buf) > 0) {}
}

bool MountWatch::wait(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLPRI, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    if (r <= 0 || !(p.revents & (POLLPRI | POLLERR))) return false;
    rearm();
    return true;
}

}  // namespace varnwick::platform
