#include "infra/sftp/sftp_channel.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/worker.hpp"
#include "domain/message.hpp"
#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

// A reply larger than this is no SFTP reply of ours: the connection is garbage.
constexpr std::size_t kLargestReply = 4u << 20;
constexpr auto kKeepaliveEvery = std::chrono::seconds(30);
constexpr int kKeepalivesTolerated = 3;
constexpr std::size_t kMostReadPerService = 8u << 20;
constexpr int kMostReadCalls = 8192;
constexpr auto kExpiryLookEvery = std::chrono::milliseconds(20);
// Every write costs both sides a packet and a wake-up: while the server has
// this many requests to answer, it is busy for a while, and requests of
// less than a full piece wait up to a moment for more to go with them.
constexpr std::size_t kHoldWhileWaiting = 64;
constexpr std::size_t kHoldBelow = 16 * 1024;
constexpr auto kHoldFor = std::chrono::microseconds(500);

}  // namespace

SftpChannel::SftpChannel(ssh_session session, ssh_channel channel) : session_(session), channel_(channel) {}

SftpChannel::~SftpChannel() { release_connection(); }

void SftpChannel::release_connection() {
    // Freeing the session frees its channel and closes the socket.
    if (session_) ssh_free(session_);
    session_ = nullptr;
    channel_ = nullptr;
}

SftpFuture SftpChannel::send_init() {
    SftpWriter body;
    body.u32(3);
    return enqueue(kVersionKey, sftp_frame(sftp_type::Init, body.bytes()), false);
}

void SftpChannel::append_request(std::string& out, std::uint32_t& id, std::uint8_t type, std::string_view body) {
    id = next_id_.fetch_add(1);
    if (id == kVersionKey) id = next_id_.fetch_add(1);
    // Framed in place: a small file's data was otherwise copied into a new
    // string three times on its way out.
    const auto length = static_cast<std::uint32_t>(body.size() + 5);  // type, id, body
    const char header[9] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8),  static_cast<char>(length),
                            static_cast<char>(type),         static_cast<char>(id >> 24),
                            static_cast<char>(id >> 16),     static_cast<char>(id >> 8),
                            static_cast<char>(id)};
    out.append(header, sizeof header);
    out.append(body);
}

SftpFuture SftpChannel::send(std::uint8_t type, std::string_view body) {
    std::uint32_t id = 0;
    std::string packet;
    packet.reserve(body.size() + kRequestHeader);
    append_request(packet, id, type, body);
    return enqueue(id, std::move(packet), false);
}

std::vector<SftpFuture> SftpChannel::send_together(std::vector<Request> requests) {
    std::vector<std::uint32_t> ids(requests.size());
    std::size_t size = 0;
    for (const Request& r : requests) size += r.body.size() + kRequestHeader;
    std::string packets;
    packets.reserve(size);
    for (std::size_t i = 0; i < requests.size(); ++i) append_request(packets, ids[i], requests[i].type, requests[i].body);
    return enqueue_all(ids, std::move(packets), false);
}

SftpFuture SftpChannel::enqueue(std::uint32_t key, std::string packet, bool keepalive) {
    return std::move(enqueue_all({key}, std::move(packet), keepalive).front());
}

std::vector<SftpFuture> SftpChannel::enqueue_all(const std::vector<std::uint32_t>& keys, std::string packets,
                                                 bool keepalive) {
    std::vector<Waiting> waiting(keys.size());
    std::vector<SftpFuture> futures;
    futures.reserve(keys.size());
    for (auto& w : waiting) {
        futures.push_back(w.promise.emplace().get_future());
        w.keepalive = keepalive;
    }
    enqueue_waiting(keys, std::move(waiting), std::move(packets));
    return futures;
}

void SftpChannel::send_chained(std::vector<Chained> requests) {
    std::vector<std::uint32_t> ids(requests.size());
    std::vector<Waiting> waiting(requests.size());
    std::size_t size = 0;
    for (const Chained& r : requests) size += r.body.size() + kRequestHeader;
    std::string packets;
    packets.reserve(size);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        append_request(packets, ids[i], requests[i].type, requests[i].body);
        waiting[i].then = std::move(requests[i].then);
    }
    enqueue_waiting(ids, std::move(waiting), std::move(packets));
}

void SftpChannel::enqueue_waiting(const std::vector<std::uint32_t>& keys, std::vector<Waiting> waiting,
                                  std::string packets) {
    bool answers_coming = false;
    {
        std::lock_guard lock(mutex_);
        if (alive_) {
            answers_coming = !waiting_.empty();
            const auto deadline = Clock::now() + request_timeout();
            for (std::size_t i = 0; i < keys.size(); ++i) {
                waiting[i].deadline = deadline;
                waiting_[keys[i]] = std::move(waiting[i]);
            }
            outbox_.push_back(std::move(packets));
            outbox_requests_ += keys.size();
            waiting.clear();
        }
    }
    if (waiting.empty()) {
        // With answers on their way the owning thread wakes for them (or
        // within its short look-again while busy) and sends this along: a
        // wake-up per request cost it a round, and the server a packet, each.
        if (!answers_coming) wake();
        return;
    }
    // Answered outside the lock: a handler may send again.
    for (auto& w : waiting) w.answer(SftpError::io(msg("the server closed the connection")));
}

void SftpChannel::close(bool polite) {
    {
        std::lock_guard lock(mutex_);
        close_requested_ = true;
        close_polite_ = close_polite_ || polite;
    }
    wake();
}

void SftpChannel::wake() const {
    if (wake_fd_ < 0) return;
    if (owner_asleep_ && !owner_asleep_->load()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
}

int SftpChannel::fd() const { return session_ ? static_cast<int>(ssh_get_fd(session_)) : -1; }

bool SftpChannel::wants_write() const {
    // With the server's window used up nothing can go until it grants more,
    // which comes as input: waiting for the socket to take output then
    // would return at once, again and again, and spin the thread.
    return !holding_ && sent_ < sending_.size() && channel_ && ssh_channel_window_size(channel_) > 0;
}

bool SftpChannel::has_waiting() const {
    std::lock_guard lock(mutex_);
    return !waiting_.empty() || !outbox_.empty();
}

bool SftpChannel::has_outgoing() const {
    std::lock_guard lock(mutex_);
    return !outbox_.empty() || close_requested_;
}

bool SftpChannel::close_asked() const {
    std::lock_guard lock(mutex_);
    return close_requested_;
}

void SftpChannel::fail_all(const Message& why) {
    std::unordered_map<std::uint32_t, Waiting> failed;
    {
        std::lock_guard lock(mutex_);
        alive_ = false;
        failed.swap(waiting_);
        outbox_.clear();
    }
    for (auto& [key, w] : failed) w.answer(SftpError::io(why));
}

void SftpChannel::dispatch(const std::vector<std::string_view>& framed) {
    std::vector<SftpPacket> packets;
    packets.reserve(framed.size());
    for (std::string_view one : framed) {
        if (auto packet = sftp_parse_packet(one)) packets.push_back(std::move(*packet));
    }
    // Who takes each answer is looked up under one lock for all that came
    // together: the senders take the same lock for every request.
    std::vector<std::pair<Waiting, SftpPacket>> answered;
    answered.reserve(packets.size());
    {
        std::lock_guard lock(mutex_);
        for (SftpPacket& packet : packets) {
            const std::uint32_t key = packet.type == sftp_type::Version ? kVersionKey : packet.id;
            auto it = waiting_.find(key);
            if (it == waiting_.end()) continue;  // the reply of a request that timed out
            answered.emplace_back(std::move(it->second), std::move(packet));
            waiting_.erase(it);
        }
    }
    for (auto& [w, packet] : answered) w.answer(std::move(packet));
}

bool SftpChannel::service() {
    bool close_now = false, polite = false;
    {
        std::lock_guard lock(mutex_);
        close_now = close_requested_;
        polite = close_polite_;
        take_outbox();
    }
    if (close_now) {
        if (polite && alive_) {
            ssh_channel_close(channel_);
            ssh_disconnect(session_);
            channel_ = nullptr;
        }
        fail_all(msg("the server closed the connection"));
        return false;
    }
    if (!alive_) {
        fail_all(msg("the connection was lost"));
        return false;
    }

    const auto now = Clock::now();
    if (!write_or_hold(now)) return false;

    if (!receive(now)) return false;
    std::size_t used = 0;
    std::vector<std::string_view> framed;
    while (true) {
        std::string_view rest = std::string_view(received_).substr(used);
        if (rest.size() >= 4 && sftp_framed_length(rest) == 0) {
            SftpReader r(rest);
            if (*r.u32() > kLargestReply) {
                fail_all(msg("the server's reply is too large"));
                return false;
            }
        }
        const std::size_t length = sftp_framed_length(rest);
        if (length == 0) break;
        framed.push_back(rest.substr(0, length));
        used += length;
    }
    if (!framed.empty()) dispatch(framed);
    received_.erase(0, used);
    // What the answers' handlers sent goes out in this round, not after the
    // next poll.
    if (used > 0) {
        {
            std::lock_guard lock(mutex_);
            take_outbox();
        }
        if (!write_or_hold(now)) return false;
    }
    if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_) || !ssh_is_connected(session_)) {
        fail_all(msg("the connection was lost"));
        return false;
    }

    // Time-outs are seconds long: a look over every request now and then is
    // enough, where one per round held the senders' lock over hundreds.
    std::vector<Waiting> expired;
    if (now >= next_expiry_look_) {
        next_expiry_look_ = now + kExpiryLookEvery;
        std::lock_guard lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second.deadline <= now) {
                expired.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : expired) w.answer(SftpError::timeout());

    // Keepalive: a silent connection is asked something every 30 seconds and
    // given up after three questions without any answer.
    if (now - last_heard_ >= kKeepaliveEvery && now - last_probe_ >= kKeepaliveEvery) {
        if (unanswered_probes_ >= kKeepalivesTolerated) {
            fail_all(msg("the server stopped answering"));
            return false;
        }
        ++unanswered_probes_;
        last_probe_ = now;
        const std::uint32_t id = next_id_.fetch_add(1);
        SftpWriter probe;
        probe.u32(id).string(".");
        enqueue(id, sftp_frame(sftp_type::Realpath, probe.bytes()), true);
    }
    return true;
}

void SftpChannel::take_outbox() {
    waiting_seen_ = waiting_.size();
    unsent_requests_ += outbox_requests_;
    outbox_requests_ = 0;
    for (auto& packet : outbox_) {
        // With nothing else queued the packet itself is what goes out.
        if (sending_.empty())
            sending_ = std::move(packet);
        else
            sending_.append(packet);
    }
    outbox_.clear();
}

bool SftpChannel::write_or_hold(Clock::time_point now) {
    const std::size_t unsent = sending_.size() - sent_;
    // Only requests the server has already are work it does meanwhile.
    const std::size_t at_server = waiting_seen_ > unsent_requests_ ? waiting_seen_ - unsent_requests_ : 0;
    if (unsent > 0 && unsent < kHoldBelow && at_server >= kHoldWhileWaiting) {
        if (!holding_) {
            holding_ = true;
            hold_until_ = now + kHoldFor;
        }
        if (now < hold_until_) return true;
    }
    holding_ = false;
    return write_out();
}

bool SftpChannel::write_out() {
    while (sent_ < sending_.size()) {
        const std::size_t chunk = std::min<std::size_t>(sending_.size() - sent_, 32768);
        const int n = ssh_channel_write(channel_, sending_.data() + sent_, static_cast<std::uint32_t>(chunk));
        if (n == SSH_ERROR) {
            fail_all(Message::outside(ssh_get_error(session_)));
            return false;
        }
        if (n == 0) break;
        sent_ += static_cast<std::size_t>(n);
    }
    if (sent_ == sending_.size()) {
        sending_.clear();
        sent_ = 0;
        unsent_requests_ = 0;
    }
    return true;
}

bool SftpChannel::receive(Clock::time_point now) {
    // libssh takes at most 4 KiB from the socket per call, and a call that
    // ends inside an SSH packet gives nothing yet. Going back to poll after
    // every such call costs a poll round per 4 KiB, so the socket is read
    // here for as long as it holds bytes, up to a share that keeps the other
    // connections of this thread and the requests going out served.
    std::size_t taken = 0;
    for (int calls = 0; taken < kMostReadPerService && calls < kMostReadCalls; ++calls) {
        // Now and then the read asks for the whole window, which makes
        // libssh grow the channel's receive window to it: its own growth
        // stops at about 1.2 MB, less than the read-ahead of one download.
        const bool regrow = consumed_since_regrow_ >= kReceiveWindow / 4;
        const std::uint32_t want = regrow ? kReceiveWindow : static_cast<std::uint32_t>(read_buffer_.size());
        if (read_buffer_.size() < want) read_buffer_.resize(want);
        const int n = regrow ? ssh_channel_read_timeout(channel_, read_buffer_.data(), want, 0, 0)
                             : ssh_channel_read_nonblocking(channel_, read_buffer_.data(), want, 0);
        if (n == SSH_ERROR) {
            fail_all(Message::outside(ssh_get_error(session_)));
            return false;
        }
        if (regrow) consumed_since_regrow_ = 0;
        if (n > 0) {
            received_.append(read_buffer_.data(), static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            consumed_since_regrow_ += static_cast<std::size_t>(n);
            last_heard_ = now;
            unanswered_probes_ = 0;
            continue;
        }
        int pending = 0;
        if (::ioctl(fd(), FIONREAD, &pending) != 0 || pending <= 0) break;
    }
    return true;
}

SftpReply sftp_wait(SftpFuture& future) {
    // Short enough that a Cancel is heard at once; a reply that is there
    // ends the wait as soon as it comes. The Cancel is asked before each
    // slice, not only after one: a writer that gives up waits for each of its
    // unanswered writes in turn, and a frozen server held it a slice for each.
    constexpr auto kSlice = std::chrono::milliseconds(40);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (platform::socket_wait_interrupted()) return SftpError::interrupted();
        future.wait_for(kSlice);
    }
    return future.get();
}

SftpReply sftp_expect(SftpReply reply, std::uint8_t type) {
    if (!reply || reply->type == type) return reply;
    if (reply->type == sftp_type::Status) {
        if (auto status = sftp_read_status(reply->body)) return SftpError::status(status->code, status->message);
    }
    return SftpError::unexpected_packet();
}

SftpResult<bool> sftp_expect_ok(SftpReply reply) {
    auto status = sftp_expect(std::move(reply), sftp_type::Status);
    if (!status) return status.error();
    auto parsed = sftp_read_status(status->body);
    if (!parsed) return SftpError::unexpected_packet();
    if (parsed->code != sftp_status::Ok) return SftpError::status(parsed->code, parsed->message);
    return true;
}

// ---- the two "varnwick-ssh" threads

namespace {

class SshWorker {
public:
    SshWorker() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        // Without its thread the worker takes nothing: adopt() says so.
        if (auto started = spawn_worker("varnwick-ssh", kDefaultWorkerStack, [this] { run(); }))
            thread_ = std::move(started).value();
        else
            stopping_ = true;
    }
    int wake_fd() const { return wake_fd_; }
    const std::atomic<bool>* asleep() const { return &asleep_; }
    // False when the worker has stopped and will serve nothing more.
    bool adopt(std::shared_ptr<SftpChannel> channel) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            incoming_.push_back(std::move(channel));
        }
        wake();
        return true;
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
    }

private:
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
    }
    bool take_incoming(std::vector<std::shared_ptr<SftpChannel>>& channels) {
        std::lock_guard lock(mutex_);
        for (auto& c : incoming_) channels.push_back(std::move(c));
        incoming_.clear();
        return stopping_;
    }
    void run() {
        std::vector<std::shared_ptr<SftpChannel>> channels;
        std::vector<pollfd> fds;
        while (true) {
            try {
                if (take_incoming(channels)) break;
                // From here a request sent is either seen below or wakes the
                // poll (SftpChannel::wake); while this thread works, senders
                // need not wake it.
                asleep_.store(true);
                fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
                bool busy = false, outgoing = false, holding = false;
                for (auto& c : channels) {
                    const short events = static_cast<short>(POLLIN | (c->wants_write() ? POLLOUT : 0));
                    fds.push_back(pollfd{c->fd(), events, 0});
                    busy = busy || c->has_waiting() || c->wants_write();
                    // Requests that come while others are held join them.
                    if (c->holding()) {
                        holding = true;
                        outgoing = outgoing || c->close_asked();
                    } else {
                        outgoing = outgoing || c->has_outgoing();
                    }
                }
                // libssh may hold decoded data the socket no longer shows, so
                // a busy connection is looked at again soon in any case.
                ::poll(fds.data(), fds.size(), outgoing ? 0 : holding ? 1 : busy ? 2 : 500);
                asleep_.store(false);
                if (fds[0].revents & POLLIN) {
                    std::uint64_t drained = 0;
                    [[maybe_unused]] auto got = ::read(wake_fd_, &drained, sizeof drained);
                }
                for (std::size_t i = 0; i < channels.size();) {
                    if (channels[i]->service()) {
                        ++i;
                    } else {
                        channels[i]->release_connection();
                        channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                }
            } catch (...) {
                // A failure of one round must not end the thread that serves
                // every connection; it is reported and the next round goes on.
                report_worker_failure("varnwick-ssh", current_exception_text());
            }
        }
        // Stopping: a disconnect already asked for goes out, every other
        // connection just ends.
        for (auto& c : channels) {
            try {
                c->close(false);
                (void)c->service();
                c->release_connection();
            } catch (...) {
                report_worker_failure("varnwick-ssh", current_exception_text());
            }
        }
    }

    int wake_fd_;
    std::atomic<bool> asleep_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<SftpChannel>> incoming_;
    bool stopping_ = false;
    WorkerThread thread_;
};

std::mutex g_workers_mutex;
std::array<SshWorker, 2>* g_workers = nullptr;  // never destroyed: see sftp_runtime_stop
pid_t g_workers_pid = 0;  // a forked child has none of the threads
bool g_stopped = false;

// The workers, started on first use; none once the runtime was stopped.
std::array<SshWorker, 2>* workers() {
    std::lock_guard lock(g_workers_mutex);
    if (!g_workers && !g_stopped) {
        g_workers = new std::array<SshWorker, 2>;
        g_workers_pid = ::getpid();
        // Registered after the SSH and crypto libraries set up their own
        // clean-up, so it runs before theirs.
        std::atexit(sftp_runtime_stop);
    }
    return g_workers;
}

}  // namespace

void sftp_runtime_adopt(const std::shared_ptr<SftpChannel>& channel) {
    static std::atomic<unsigned> next{0};
    if (auto* all = workers()) {
        SshWorker& worker = (*all)[next.fetch_add(1) % all->size()];
        channel->set_wake(worker.wake_fd(), worker.asleep());
        if (worker.adopt(channel)) return;
    }
    // No thread will serve it: it ends here, on the caller's thread.
    channel->close(false);
    (void)channel->service();
    channel->release_connection();
}

void sftp_runtime_stop() {
    std::array<SshWorker, 2>* all = nullptr;
    {
        std::lock_guard lock(g_workers_mutex);
        if (g_stopped) return;
        g_stopped = true;
        if (g_workers_pid == ::getpid()) all = g_workers;
    }
    if (!all) return;
    for (auto& worker : *all) worker.stop();
}

}  // namespace varnwick
