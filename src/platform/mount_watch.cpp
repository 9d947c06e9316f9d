#include "platform/mount_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace varnwick::platform {

std::unique_ptr<MountWatch> MountWatch::open() {
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<MountWatch> w(new MountWatch(fd, wake_fd));
    w->rearm();
    return w;
}

MountWatch::~MountWatch() {
    ::close(fd_);
    ::close(wake_fd_);
}

void MountWatch::wake() { (void)eventfd_write(wake_fd_, 1); }

// The change mark is cleared by reading the table again from the start.
void MountWatch::rearm() {
    ::lseek(fd_, 0, SEEK_SET);
    char buf[8192];
    while (::read(fd_, buf, sizeof buf) > 0) {}
}

bool MountWatch::wait(std::chrono::milliseconds timeout) {
    pollfd p[2] = {{fd_, POLLPRI, 0}, {wake_fd_, POLLIN, 0}};
    int r;
    do {
        r = ::poll(p, 2, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    // Woken: the mark stays set, so later waits end at once too.
    if (r <= 0 || p[1].revents || !(p[0].revents & (POLLPRI | POLLERR))) return false;
    rearm();
    return true;
}

}  // namespace varnwick::platform
