/*
 * A single background thread does all the relaying. The constructor binds and listens before
 * starting it, run() polls the listener and both ends of each relay, and the destructor sets stop_
 * and joins. Server bytes are passed on as they arrive, while client bytes are collected into
 * whole lines so that the verb can be compared. The relays are local to run(); callers see only
 * port_, fixed before the thread starts, and the atomic cut_.
 */
#include "ftp_cutting_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "domain/unicode_text.hpp"

namespace varnwick::testing {
namespace {

// Returns a connected descriptor that the caller must close, or -1 when the connection fails.
int proxy_connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the other 6.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
// test process.
bool proxy_send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= std::size_t(sent);
    }
    return true;
}

// A negative client marks a finished relay, which run() uses to stop forwarding and to drop the
// entry.
struct ProxyRelay {
    int client = -1, server = -1;
    std::string pending;  // client bytes not yet ending a line
    void close_both() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
        client = server = -1;
    }
};

}  // namespace

FtpCuttingProxy::FtpCuttingProxy(std::uint16_t server_port, CutPlan plan)
    : server_port_(server_port), plan_(std::move(plan)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    // The port was left at 0 for bind, so the system picked a free one, and getsockname is how it
    // becomes known.
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because run() uses listener_ and plan_ at once.
    thread_ = std::thread([this] { run(); });
}

FtpCuttingProxy::~FtpCuttingProxy() {
    stop_ = true;
    // Joining comes before the close because run() still polls listener_; its 20 ms poll timeout
    // lets it notice stop_ soon.
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void FtpCuttingProxy::run() {
    std::vector<std::unique_ptr<ProxyRelay>> relays;
    // Counts matching commands over all connections together, so the n-th may arrive on a later
    // one.
    int seen = 0;
    char buffer[65536];
    while (!stop_) {
        // The listener comes first if open, then client and server of each relay. With two relays
        // that is 5 entries, and relay 1 sits at 3 and 4.
        std::vector<pollfd> fds;
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        for (const auto& r : relays) {
            fds.push_back({r->client, POLLIN, 0});
            fds.push_back({r->server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        std::size_t at = 0;
        if (listener_ >= 0) {
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? proxy_connect_loopback(server_port_) : -1;
                if (server >= 0) {
                    relays.push_back(std::make_unique<ProxyRelay>(ProxyRelay{client, server, {}}));
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            at = 1;
        }
        // Only the relays that were polled; new ones wait for the next round.
        const std::size_t polled = (fds.size() - at) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            ProxyRelay& r = *relays[i];
            const pollfd& from_client = fds[at + 2 * i];
            const pollfd& from_server = fds[at + 2 * i + 1];
            // Hang-ups and errors also go to recv, whose result of 0 or less then closes the pair.
            if (from_server.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(r.server, buffer, sizeof buffer, 0);
                if (n <= 0 || !proxy_send_all(r.client, buffer, std::size_t(n))) {
                    r.close_both();
                    continue;
                }
            }
            if (from_client.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(r.client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    r.close_both();
                    continue;
                }
                // A read can end inside a command: from "RNFR a\r\nRN" the first line is forwarded
                // and "RN" waits for more bytes.
                r.pending.append(buffer, std::size_t(n));
                std::size_t end;
                while (r.client >= 0 && (end = r.pending.find('\n')) != std::string::npos) {
                    const std::string line = r.pending.substr(0, end + 1);
                    r.pending.erase(0, end + 1);
                    if (!proxy_send_all(r.server, line.data(), line.size())) {
                        r.close_both();
                        break;
                    }
                    const bool matches = line.size() > plan_.verb.size() &&
                                         ascii_equal_ignore_case(line.substr(0, plan_.verb.size()), plan_.verb);
                    // The count rises only for a matching line before the cut: with nth = 2 the
                    // first match gives 1 and the second cuts.
                    if (matches && !cut_ && ++seen == plan_.nth) {
                        // Set before the sockets close, so a client that notices the drop already
                        // finds has_cut() true.
                        cut_ = true;
                        // Give the server the command before the line goes dead.
                        ::usleep(50'000);
                        r.close_both();
                        if (plan_.refuse_afterwards) {
                            ::close(listener_);
                            // Keeps the next round from polling the closed listener and the
                            // destructor from closing it again.
                            listener_ = -1;
                        }
                    }
                }
            }
        }
        // Done after the loop, since erasing earlier would shift relays against their entries in
        // fds.
        std::erase_if(relays, [](const std::unique_ptr<ProxyRelay>& r) { return r->client < 0; });
    }
    for (auto& r : relays) r->close_both();
}

}  // namespace varnwick::testing
