/*
 * Turns inotify events into calls of per-folder callbacks. watch_folder registers a callback with
 * the one Hub and returns an object whose destructor unregisters it; the first registration opens
 * the descriptors and starts the reader thread. That thread collects the affected callbacks under
 * mutex_ and calls them after releasing it. subs_ maps a watch descriptor to its callbacks and
 * wd_of_ maps an id back to its descriptor, so the two must change together under mutex_.
 */
#include "platform/folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/background_thread.hpp"

namespace varnwick::platform {
namespace {

// IN_ONLYDIR makes adding a watch fail for anything but a folder, and IN_EXCL_UNLINK ends events
// for entries already unlinked but still open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

using Handler = std::shared_ptr<const std::function<void()>>;

// The one inotify instance. Lives until the process ends (never destroyed, so
// the reader thread cannot outlive it).
class Hub {
public:
    static Hub& instance() {
        static Hub* hub = new Hub();
        return *hub;
    }

    // A subscription id, or 0 when the folder cannot be watched.
    std::uint64_t add(const std::string& path, Handler handler) {
        std::lock_guard lk(mutex_);
        if (!start_locked()) return 0;
        // The kernel returns the same descriptor for a folder it already watches, even when
        // reached by another path, so several ids can share one Watch.
        int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
        if (wd < 0) return 0;
        std::uint64_t id = ++last_id_;
        Watch& w = subs_[wd];
        w.path = path;
        w.handlers.emplace(id, std::move(handler));
        wd_of_[id] = wd;
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lk(mutex_);
        auto it = wd_of_.find(id);
        if (it == wd_of_.end()) return;
        int wd = it->second;
        wd_of_.erase(it);
        auto s = subs_.find(wd);
        if (s == subs_.end()) return;
        s->second.handlers.erase(id);
        // The kernel watch is shared, so it goes with its last handler. The IN_IGNORED that
        // follows finds no entry in subs_ and is skipped by run().
        if (s->second.handlers.empty()) {
            subs_.erase(s);
            inotify_rm_watch(fd_, wd);
        }
    }

private:
    struct Watch {
        std::string path;
        std::map<std::uint64_t, Handler> handlers;
    };

    Hub() = default;

    // The kernel dropped the watch of `wd` (its folder was deleted, replaced or
    // unmounted). A folder made again under the same path (a checkout, a build
    // folder deleted and made again) is watched again at once; when nothing is
    // there the subscriptions end, and the owner's next listing arms a new one.
    void rearm_locked(std::map<int, Watch>::iterator dropped) {
        Watch w = std::move(dropped->second);
        subs_.erase(dropped);
        const int wd = inotify_add_watch(fd_, w.path.c_str(), kWatchMask);
        if (wd < 0) {
            for (auto& entry : w.handlers) wd_of_.erase(entry.first);
            return;
        }
        // The path may now lead to a folder that is already watched; the handlers then join those
        // in its entry.
        Watch& target = subs_[wd];
        target.path = w.path;
        for (auto& [id, handler] : w.handlers) {
            target.handlers.emplace(id, std::move(handler));
            wd_of_[id] = wd;
        }
    }

    bool start_locked() {
        if (fd_ >= 0) return true;
        // A failed start is remembered and not tried again, so later calls to add() return 0 at
        // once.
        if (failed_) return false;
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            failed_ = true;
            return false;
        }
        stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stop_fd_ < 0 ||
            !start_background_thread("folder-watch", [this] { run(); }, [this] { (void)eventfd_write(stop_fd_, 1); })) {
            ::close(fd_);
            if (stop_fd_ >= 0) ::close(stop_fd_);
            fd_ = stop_fd_ = -1;
            failed_ = true;
            return false;
        }
        return true;
    }

    void run() {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            // Asked to stop at the program's exit.
            if (p[1].revents) return;
            // The descriptor does not block, so a poll cut short by a signal ends here with an
            // error and the loop waits again.
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            std::vector<Handler> to_call;
            {
                std::lock_guard lk(mutex_);
                for (ssize_t off = 0; off < n;) {
                    auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                    // An overflow event carries no valid descriptor and events were lost, so the
                    // handlers of all folders are called.
                    if (ev->mask & IN_Q_OVERFLOW) {
                        for (auto& [wd, w] : subs_)
                            for (auto& [id, h] : w.handlers) to_call.push_back(h);
                        continue;
                    }
                    auto s = subs_.find(ev->wd);
                    if (s == subs_.end()) continue;
                    for (auto& [id, h] : s->second.handlers) to_call.push_back(h);
                    // This comes after the handlers are collected, because rearming erases the
                    // entry that s points to.
                    if (ev->mask & IN_IGNORED) rearm_locked(s);
                }
            }
            // Running these without the mutex lets a handler add or remove watches without
            // deadlock. The shared pointers keep a function alive if its subscription is removed
            // meanwhile.
            for (auto& h : to_call) (*h)();
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    int stop_fd_ = -1;
    bool failed_ = false;
    std::uint64_t last_id_ = 0;
    std::map<int, Watch> subs_;
    std::map<std::uint64_t, int> wd_of_;
};

class InotifyWatch final : public FolderWatcher {
public:
    explicit InotifyWatch(std::uint64_t id) : id_(id) {}
    ~InotifyWatch() override { Hub::instance().remove(id_); }

private:
    std::uint64_t id_;
};

}  // namespace

std::unique_ptr<FolderWatcher> watch_folder(const std::string& path, std::function<void()> on_change) {
    if (path.empty() || !on_change) return nullptr;
    auto handler = std::make_shared<const std::function<void()>>(std::move(on_change));
    std::uint64_t id = Hub::instance().add(path, std::move(handler));
    if (id == 0) return nullptr;
    return std::make_unique<InotifyWatch>(id);
}

}  // namespace varnwick::platform
