/*
 * Keeps a user to one running instance and passes a path from a later start to it. Both sides
 * derive the lock and socket names from the same folder, which instance_folder prepares.
 * InstanceLock decides who runs; the holder then starts a HandOverListener, and another process
 * calls hand_over_path. The listener must be started only while the lock is held, because it
 * deletes the socket file it finds. One thread serves all peers in a poll loop, and the State
 * object owns that thread, the sockets and the wake pipe that ends the loop.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix_error.hpp"
#include "platform/thread_name.hpp"

namespace varnwick {
namespace {

// Both names begin with a slash because they are appended directly to the folder.
constexpr const char* kLockName = "/instance.lock";
constexpr const char* kSocketName = "/instance.sock";
// How long a connected peer may take to deliver its whole message.
constexpr auto kPeerDeadline = std::chrono::milliseconds(2000);
// Peers served at the same time; one that is slow never holds up the next.
constexpr std::size_t kMaxPeers = 32;

// Shifting instead of copying memory fixes the byte order whatever the machine's own is: 300 is
// stored as 2C 01 00 00.
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    // The cast comes before the shift: an unsigned char would be promoted to int, and a high byte
    // shifted by 24 could reach its sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

bool fill_address(const std::string& folder, sockaddr_un& addr) {
    std::string path = folder + kSocketName;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating zero has to fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kernel supplies these credentials, not the peer. Both sides ask: the listener before it
// reads, the sender before it gives its path away. A failed query counts as another user.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

bool write_all(int fd, const void* data, std::size_t n) {
    auto p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE could
        // end the process. With n of 0, as for an empty path, nothing is sent and the result is
        // true.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads exactly n bytes, waiting at most `timeout_ms` for each part; false on
// time-out, error or an early end of the stream.
bool read_exact(int fd, void* data, std::size_t n, int timeout_ms) {
    auto p = static_cast<char*>(data);
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        // The time-out starts anew for each part and after an interrupting signal, so it limits
        // silence and not the total time.
        int r = ::poll(&pfd, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

Result<std::string> ensure_private_folder(const std::string& path) {
    // An existing entry is no error yet; the checks below decide whether it can be used. Only the
    // last component is made, so the parent must exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return platform::error_from_errno(errno, path);
    struct stat st {};
    // lstat looks at the entry itself, so a link under this name fails the folder test even when
    // it points to a folder.
    if (::lstat(path.c_str(), &st) != 0) return platform::error_from_errno(errno, path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return Error(ErrorKind::PermissionDenied, path + ": not a private folder of this user");
    // A folder that already existed may carry wider bits, which mkdir would not have changed.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return platform::error_from_errno(errno, path);
    return path;
}

}  // namespace

Result<std::string> instance_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return ensure_private_folder(std::string(runtime) + "/varnwick");
    return ensure_private_folder("/tmp/varnwick-" + std::to_string(::getuid()));
}

// --- lock ------------------------------------------------------------------

Result<InstanceLock> InstanceLock::acquire(const std::string& folder) {
    std::string path = folder + kLockName;
    // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor would
    // keep the lock held after this process ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return platform::error_from_errno(errno, path);
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // EWOULDBLOCK means another holder and is a normal outcome: the object is returned with owned_
    // false, and already_running() tells the caller.
    if (r != 0 && errno != EWOULDBLOCK) {
        Error e = platform::error_from_errno(errno, path);
        ::close(fd);
        return e;
    }
    return InstanceLock(fd, r == 0);
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_), owned_(o.owned_) {
    // The source gives up the descriptor; otherwise its destructor would close it and drop the
    // lock the new object relies on.
    o.fd_ = -1;
    o.owned_ = false;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
    if (this != &o) {
        // Closing the old descriptor releases a lock this object may have held.
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        owned_ = o.owned_;
        o.fd_ = -1;
        o.owned_ = false;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    // Closing releases the lock. The kernel closes it as well when the process dies, so a crash
    // leaves no lock behind, only the file.
    if (fd_ >= 0) ::close(fd_);
}

// --- sending side ----------------------------------------------------------

bool hand_over_path(const std::string& folder, const std::string& path_bytes, const HandOverTiming& timing) {
    // The listener drops longer messages unanswered, so they are refused before connecting.
    if (path_bytes.size() > kHandOverMaxBytes) return false;
    sockaddr_un addr{};
    if (!fill_address(folder, addr)) return false;

    // Only a failed connect is tried again; once connected, the outcome is final. With the
    // defaults there are 30 tries with 29 pauses of 100 ms, about 2.9 seconds.
    for (int attempt = 0; attempt < timing.attempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(timing.interval);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            continue;  // nobody listens yet: the running window has no frame so far
        }
        bool accepted = false;
        if (peer_is_same_user(fd)) {
            unsigned char head[8];
            put_u32(head, kHandOverTag);
            put_u32(head + 4, static_cast<std::uint32_t>(path_bytes.size()));
            unsigned char reply[4];
            // For "/tmp" this sends 8 bytes of head, whose second half holds the length 4, then
            // the 4 bytes of the path, and waits for the reply.
            accepted = write_all(fd, head, sizeof head) && write_all(fd, path_bytes.data(), path_bytes.size()) &&
                       read_exact(fd, reply, sizeof reply, static_cast<int>(timing.reply_timeout.count())) &&
                       get_u32(reply) == 1;
        }
        ::close(fd);
        return accepted;
    }
    return false;
}

// --- receiving side --------------------------------------------------------

struct HandOverListener::State {
    // One connected peer: what it sent so far and when its time is up.
    struct Peer {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string bytes;
    };

    int listen_fd = -1;
    int wake[2] = {-1, -1};
    std::string socket_path;
    OnPath on_path;
    std::thread thread;
    std::vector<Peer> peers;

    // Takes what the peer has sent; true when the peer is done with (served
    // or refused), false while its message is still incomplete.
    bool receive(Peer& peer) {
        char buf[4096];
        for (;;) {
            ssize_t got = ::recv(peer.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            // EAGAIN means everything received so far has been taken and the message is still
            // incomplete, so the peer stays. Other errors end it.
            if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
            if (got == 0) return true;  // closed before the message was whole
            peer.bytes.append(buf, static_cast<std::size_t>(got));
            // Going round again reads until the message is whole or recv has nothing more.
            if (peer.bytes.size() < 8) continue;
            const auto* head = reinterpret_cast<const unsigned char*>(peer.bytes.data());
            if (get_u32(head) != kHandOverTag) return true;
            const std::uint32_t len = get_u32(head + 4);
            // Checking the length as soon as the head is there bounds how much one peer can make
            // this buffer grow.
            if (len > kHandOverMaxBytes) return true;
            if (peer.bytes.size() < 8 + std::size_t{len}) continue;
            unsigned char reply[4];
            put_u32(reply, 1);
            // The reply goes out before on_path runs, so the sender does not wait for the
            // callback. A failed reply does not stop the path from being delivered.
            write_all(peer.fd, reply, sizeof reply);
            if (on_path) on_path(peer.bytes.substr(8, len));
            return true;
        }
    }

    void accept_peers() {
        for (;;) {
            // The loop ends when no connection is waiting, which needs the listening socket to be
            // non-blocking; otherwise accept4 would hold up the peers already connected.
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (!peer_is_same_user(fd)) {
                ::close(fd);
                continue;
            }
            if (peers.size() >= kMaxPeers) {
                ::close(peers.front().fd);  // the oldest waits longest for nothing
                peers.erase(peers.begin());
            }
            // New peers go to the end and erasing keeps the order, so the front one is the oldest.
            peers.push_back(Peer{fd, std::chrono::steady_clock::now() + kPeerDeadline, {}});
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "varnwick-instan");
        std::vector<pollfd> fds;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            // Every message has one deadline in all, however slowly it comes.
            std::erase_if(peers, [&](const Peer& p) {
                if (p.deadline > now) return false;
                ::close(p.fd);
                return true;
            });
            int timeout = -1;
            for (const Peer& p : peers) {
                // Rounded up: with 0.4 ms left, rounding down would give a time-out of 0 and spin
                // until the deadline. Expired peers are already gone, so the value is at least 1.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
                timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
            }
            // The order is fixed: entry 0 is the listening socket, entry 1 the wake pipe, and
            // entry i from 2 on belongs to peers[i - 2].
            fds.assign({{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}});
            for (const Peer& p : peers) fds.push_back({p.fd, POLLIN, 0});
            int r = ::poll(fds.data(), fds.size(), timeout);
            if (r < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Peers are only noted here and erased after the loop, since erasing at once would
            // shift the indexes that tie them to `fds`.
            std::vector<int> finished;
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents && receive(peers[i - 2])) finished.push_back(peers[i - 2].fd);
            }
            std::erase_if(peers, [&](const Peer& p) {
                if (std::find(finished.begin(), finished.end(), p.fd) == finished.end()) return false;
                ::close(p.fd);
                return true;
            });
            // This comes last because it adds to and may erase from `peers`, which must match
            // `fds` until the results are used.
            if (fds[0].revents & POLLIN) accept_peers();
        }
    }

    // The thread is woken and joined before anything is closed, as it uses these descriptors until
    // it returns. on_path must therefore not destroy the listener: its thread would have to join
    // itself.
    ~State() {
        if (thread.joinable()) {
            char c = 1;
            [[maybe_unused]] ssize_t w = ::write(wake[1], &c, 1);
            thread.join();
        }
        for (const Peer& p : peers) ::close(p.fd);
        // listen_fd is set only after bind and listen succeeded, so a start that failed earlier
        // removes no socket file here.
        if (listen_fd >= 0) {
            ::close(listen_fd);
            ::unlink(socket_path.c_str());
        }
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
};

Result<std::unique_ptr<HandOverListener>> HandOverListener::start(const std::string& folder, OnPath on_path) {
    // From here on State cleans up: an early return destroys it and closes the pipe if it was
    // made.
    auto s = std::make_unique<State>();
    s->on_path = std::move(on_path);
    sockaddr_un addr{};
    if (!fill_address(folder, addr)) return Error(ErrorKind::InvalidInput, folder + ": path too long for a socket");
    s->socket_path = addr.sun_path;
    if (::pipe2(s->wake, O_CLOEXEC) != 0) return platform::error_from_errno(errno, "pipe");

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return platform::error_from_errno(errno, "socket");
    // A socket file left by an instance that crashed: the lock proves it dead.
    ::unlink(s->socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        Error e = platform::error_from_errno(errno, s->socket_path);
        ::close(fd);
        return e;
    }
    ::chmod(s->socket_path.c_str(), 0600);
    s->listen_fd = fd;
    // The State lives on the heap, so this pointer stays valid when its owner is moved into the
    // listener. The thread starts last, once the fields it reads are set.
    State* raw = s.get();
    s->thread = std::thread([raw] {
        platform::name_this_thread("hand-over");
        raw->run();
    });
    return std::unique_ptr<HandOverListener>(new HandOverListener(std::move(s)));
}

HandOverListener::HandOverListener(std::unique_ptr<State> s) : s_(std::move(s)) {}
// Defined here because the header only declares State, and unique_ptr needs the complete type to
// delete it.
HandOverListener::~HandOverListener() = default;

}  // namespace varnwick
