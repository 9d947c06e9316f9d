#include "infra/smb/smb_call_watch.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <thread>

#include "infra/remote/cleanup_wait.hpp"
#include "platform/tcp_socket.hpp"

namespace varnwick::platform {

struct SmbCallWatch::Watched {
    std::function<bool()> interrupted;
    std::shared_ptr<SmbContextSockets> sockets;
    std::uint16_t port = 0;
    bool connecting = false;
    const std::vector<SmbSocket>* before = nullptr;
    std::optional<std::chrono::steady_clock::time_point> interrupted_since;
    std::chrono::milliseconds grace{0};
    bool shut = false;
};

namespace {

bool still_open(const SmbSocket& s) {
    struct stat st {};
    return ::fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == s.inode;
}

std::uint16_t peer_port(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return 0;
}

// The sockets of this process connected to `port` on any host.
std::vector<SmbSocket> sockets_to(std::uint16_t port) {
    std::vector<SmbSocket> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return found;
    const int own = ::dirfd(folder);
    while (const dirent* e = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (peer_port(static_cast<int>(fd)) == port) found.push_back({static_cast<int>(fd), st.st_ino});
    }
    ::closedir(folder);
    return found;
}

bool holds(const std::vector<SmbSocket>& sockets, const SmbSocket& s) {
    return std::any_of(sockets.begin(), sockets.end(), [&](const SmbSocket& o) { return o.inode == s.inode; });
}

void shut(const SmbSocket& s) {
    if (still_open(s)) ::shutdown(s.fd, SHUT_RDWR);
}

std::mutex& connect_mutex() {
    static std::mutex m;
    return m;
}

// A live server answers a call under way within this after a Cancel, and
// its connection then stays for the clean-up; a call still waiting is cut.
constexpr auto kAnswerGrace = std::chrono::milliseconds(150);

// The thread that asks the watched calls' interrupt scopes, 25 times a
// second while any call is watched.
class Watcher {
public:
    Watcher() : thread_([this] { run(); }) {}
    void add(SmbCallWatch::Watched* w) {
        bool was_idle = false;
        {
            std::lock_guard lock(mutex_);
            was_idle = calls_.empty();
            calls_.push_back(w);
        }
        // A watcher with calls to watch looks again soon by itself.
        if (was_idle) changed_.notify_all();
    }
    void remove(SmbCallWatch::Watched* w) {
        std::lock_guard lock(mutex_);
        calls_.remove(w);
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "varnwick-smbw");
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (calls_.empty()) {
                changed_.wait(lock);
            } else {
                changed_.wait_for(lock, std::chrono::milliseconds(40));
            }
            // A watched call stays registered (and its record alive) while
            // the lock is held here.
            const auto now = std::chrono::steady_clock::now();
            for (SmbCallWatch::Watched* w : calls_) {
                if (w->shut || !w->interrupted()) continue;
                if (!w->interrupted_since) w->interrupted_since = now;
                if (now - *w->interrupted_since < w->grace) continue;
                w->shut = true;
                w->sockets->shut_down(w->port);
                if (!w->connecting) continue;
                // The connection the call is making is not known as the
                // context's yet: it is whatever appeared since the call began.
                for (const SmbSocket& s : sockets_to(w->port)) {
                    if (!holds(*w->before, s)) shut(s);
                }
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<SmbCallWatch::Watched*> calls_;
    bool stopping_ = false;
    std::thread thread_;
};

std::mutex g_watcher_mutex;
Watcher* g_watcher = nullptr;  // never destroyed: calls may be watched while the process ends
bool g_watcher_stopped = false;

void stop_watcher() {
    Watcher* w = nullptr;
    {
        std::lock_guard lock(g_watcher_mutex);
        g_watcher_stopped = true;
        w = g_watcher;
    }
    if (w) w->stop();
}

// The watcher, started on first use; none while the process ends.
Watcher* watcher() {
    std::lock_guard lock(g_watcher_mutex);
    if (!g_watcher && !g_watcher_stopped) {
        g_watcher = new Watcher;
        std::atexit(stop_watcher);
    }
    return g_watcher_stopped ? nullptr : g_watcher;
}

}  // namespace

bool SmbContextSockets::connected_to(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    auto it = by_port_.find(port);
    if (it == by_port_.end()) return false;
    std::erase_if(it->second, [](const SmbSocket& s) { return !still_open(s); });
    return !it->second.empty();
}

void SmbContextSockets::add(std::uint16_t port, const std::vector<SmbSocket>& sockets) {
    std::lock_guard lock(mutex_);
    auto& known = by_port_[port];
    for (const SmbSocket& s : sockets) {
        if (!holds(known, s)) known.push_back(s);
    }
}

void SmbContextSockets::shut_down(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    auto it = by_port_.find(port);
    if (it == by_port_.end()) return;
    for (const SmbSocket& s : it->second) shut(s);
}

SmbCallWatch::SmbCallWatch(std::shared_ptr<SmbContextSockets> sockets, std::uint16_t port)
    : sockets_(std::move(sockets)), port_(port), connecting_(!sockets_->connected_to(port)) {
    if (connecting_) {
        one_connect_at_a_time_ = std::unique_lock(connect_mutex());
        before_ = sockets_to(port_);
    }
    std::function<bool()> interrupted = socket_interrupt_of_this_thread();
    if (!interrupted) return;
    Watcher* w = watcher();
    if (!w) return;
    watched_ = std::make_unique<Watched>();
    watched_->interrupted = std::move(interrupted);
    watched_->sockets = sockets_;
    watched_->port = port_;
    watched_->connecting = connecting_;
    // A clean-up's own bound was the server's time to answer.
    watched_->grace = varnwick::remote_cleanup_under_way() ? std::chrono::milliseconds(0) : kAnswerGrace;
    watched_->before = &before_;
    w->add(watched_.get());
}

SmbCallWatch::~SmbCallWatch() {
    if (watched_) {
        // The watcher that took the call (it is never destroyed), also while
        // the process ends.
        Watcher* w = nullptr;
        {
            std::lock_guard lock(g_watcher_mutex);
            w = g_watcher;
        }
        w->remove(watched_.get());
    }
    if (!connecting_) return;
    std::vector<SmbSocket> made;
    for (const SmbSocket& s : sockets_to(port_)) {
        if (!holds(before_, s)) made.push_back(s);
    }
    sockets_->add(port_, made);
}

}  // namespace varnwick::platform
