#pragma once
// The SFTP request engine on one SSH channel. Callers on any thread send
// requests and wait on futures; the connection itself (the libssh session
// and channel, in non-blocking mode) is touched only by the "varnwick-ssh"
// thread that adopted it. Replies are matched by request id; a request whose
// reply does not come within the time-out fails with "Timeout", and a
// connection that breaks fails everything still waiting.
#include <libssh/libssh.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "infra/sftp/sftp_error.hpp"
#include "infra/sftp/sftp_packet.hpp"

namespace varnwick {

using SftpReply = SftpResult<SftpPacket>;
using SftpFuture = std::future<SftpReply>;

// The reply of a request sent before. A thread whose interrupt scope says to
// give up (a job's Cancel) stops waiting within a few hundredths of a second
// with the interrupted error; the reply is dropped when it comes.
SftpReply sftp_wait(SftpFuture& future);

class SftpChannel {
public:
    // Takes over a connected, authenticated session and its open channel.
    SftpChannel(ssh_session session, ssh_channel channel);
    ~SftpChannel();
    SftpChannel(const SftpChannel&) = delete;
    SftpChannel& operator=(const SftpChannel&) = delete;

    // Sends INIT; the future gets the VERSION reply.
    SftpFuture send_init();
    // Sends a request with the next id; `body` is what follows the id.
    SftpFuture send(std::uint8_t type, std::string_view body);
    // Sends requests as one piece: they leave in one SSH packet where they
    // fit, and the server reads them in one go, where one by one each would
    // cost both sides a packet, a wake-up and a round of their loops.
    struct Request {
        std::uint8_t type;
        std::string body;  // what follows the id
    };
    std::vector<SftpFuture> send_together(std::vector<Request> requests);
    // The same with an answer handler per request instead of a future: it
    // runs on the "varnwick-ssh" thread as the answer comes (or with the
    // error of a time-out or a lost connection; on the sending thread when
    // the connection is gone already), and may send the next requests of a
    // chain. A chain of requests thus goes on without waking the thread that
    // started it for every answer. A handler must never block.
    using Then = std::function<void(SftpReply)>;
    struct Chained {
        std::uint8_t type;
        std::string body;
        Then then;
    };
    void send_chained(std::vector<Chained> requests);
    SftpReply call(std::uint8_t type, std::string_view body) {
        SftpFuture reply = send(type, body);
        return sftp_wait(reply);
    }

    void set_request_timeout(std::chrono::milliseconds timeout) { timeout_ms_ = timeout.count(); }
    std::chrono::milliseconds request_timeout() const { return std::chrono::milliseconds(timeout_ms_.load()); }
    // False once the connection broke, the keepalive gave up or it was closed.
    bool alive() const { return alive_.load(); }
    // Handles the server has given and that were not yet closed.
    std::atomic<std::uint32_t> open_handles{0};

    // Ends the connection: with a disconnect message when `polite`.
    void close(bool polite);

    // ---- the owning "varnwick-ssh" thread only
    int fd() const;
    bool wants_write() const;
    bool has_waiting() const;
    // Requests queued (or a close asked for) that service() has not taken yet.
    bool has_outgoing() const;
    // A few requests held back while the server has many to answer (see
    // service): the owner looks again within a millisecond, and new
    // requests meanwhile join them rather than make it go round at once.
    bool holding() const { return holding_; }
    bool close_asked() const;
    // Moves bytes both ways, hands out replies, applies time-outs and the
    // keepalive. False once the channel is finished and can be dropped.
    bool service();
    // `asleep`: set by the owning thread while it waits in poll; a request
    // sent meanwhile wakes it, one sent while it works is found anyway.
    void set_wake(int event_fd, const std::atomic<bool>* asleep) {
        wake_fd_ = event_fd;
        owner_asleep_ = asleep;
    }
    // Frees the SSH session once the channel is finished, on the thread that
    // served it, so that no other thread (nor a static destructor after the
    // crypto library was torn down) ever touches it.
    void release_connection();

private:
    using Clock = std::chrono::steady_clock;
    // Who takes the answer: a future's promise, a handler, or nobody.
    struct Waiting {
        std::optional<std::promise<SftpReply>> promise;
        Then then;
        Clock::time_point deadline;
        bool keepalive = false;
        void answer(SftpReply reply) {
            if (then)
                then(std::move(reply));
            else if (promise)
                promise->set_value(std::move(reply));
        }
    };
    // Registers the requests of `keys` (framed one after another in
    // `packets`) and queues them to go out as one piece.
    void enqueue_waiting(const std::vector<std::uint32_t>& keys, std::vector<Waiting> waiting, std::string packets);
    SftpFuture enqueue(std::uint32_t key, std::string packet, bool keepalive);
    // The requests of `keys`, framed one after another in `packets`, go out
    // as one piece.
    std::vector<SftpFuture> enqueue_all(const std::vector<std::uint32_t>& keys, std::string packets, bool keepalive);
    // Appends the framed request to `out`, with the next id.
    void append_request(std::string& out, std::uint32_t& id, std::uint8_t type, std::string_view body);
    static constexpr std::size_t kRequestHeader = 9;  // length, type, id
    void wake() const;
    void fail_all(const Message& why);
    // Hands the framed answers to whoever waits for each, in order.
    void dispatch(const std::vector<std::string_view>& framed);
    // Moves what other threads queued to `sending_`; the caller holds `mutex_`.
    void take_outbox();
    // Writes what is queued in `sending_` as far as the connection takes it;
    // false once it broke.
    bool write_out();
    // The same, unless what is queued is small and the server has enough to
    // answer meanwhile: then it waits a little for more to go with it.
    bool write_or_hold(Clock::time_point now);
    // Takes what the connection has for the channel; false once it broke.
    bool receive(Clock::time_point now);

    static constexpr std::uint32_t kVersionKey = 0xFFFFFFFFu;
    // The channel's receive window: room for the replies of a full read-ahead.
    static constexpr std::uint32_t kReceiveWindow = 8u << 20;

    ssh_session session_;
    ssh_channel channel_;
    int wake_fd_ = -1;
    const std::atomic<bool>* owner_asleep_ = nullptr;
    std::atomic<bool> alive_{true};
    std::atomic<std::int64_t> timeout_ms_{10'000};
    std::atomic<std::uint32_t> next_id_{1};

    mutable std::mutex mutex_;
    std::deque<std::string> outbox_;
    std::size_t outbox_requests_ = 0;
    std::unordered_map<std::uint32_t, Waiting> waiting_;
    bool close_requested_ = false, close_polite_ = false;

    // owner thread
    std::string sending_;
    std::size_t sent_ = 0;
    bool holding_ = false;
    Clock::time_point hold_until_;
    // Requests the server has to answer (sent, or about to be sent), as of
    // the last take of the outbox, and those of them not yet written.
    std::size_t waiting_seen_ = 0;
    std::size_t unsent_requests_ = 0;
    std::string received_;
    std::vector<char> read_buffer_ = std::vector<char>(256 * 1024);
    std::size_t consumed_since_regrow_ = kReceiveWindow;
    Clock::time_point last_heard_ = Clock::now();
    Clock::time_point last_probe_ = Clock::now();
    Clock::time_point next_expiry_look_ = Clock::now();
    int unanswered_probes_ = 0;
};

// The reply when it has the wanted type; a STATUS in its place is a status
// error, anything else an unexpected packet.
SftpReply sftp_expect(SftpReply reply, std::uint8_t type);
// Success for a STATUS with code OK.
SftpResult<bool> sftp_expect_ok(SftpReply reply);

// Starts serving the channel on one of the two "varnwick-ssh" threads
// (started on first use). After sftp_runtime_stop the channel fails at once.
void sftp_runtime_adopt(const std::shared_ptr<SftpChannel>& channel);
// Ends every connection (a disconnect asked for before is still sent) and
// joins the "varnwick-ssh" threads. Runs by itself when the process exits,
// before the crypto library is torn down; requests made later fail.
void sftp_runtime_stop();

}  // namespace varnwick
