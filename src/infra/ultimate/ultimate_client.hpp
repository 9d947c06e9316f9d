#pragma once
// The HTTP client of one C64 Ultimate: base URL, password header, the shared
// connection pool, the per-request time-outs, and the rules that turn any
// reply into success or a failure text. Shared by reference counting between
// the connection, the control task, the live view and the keyboard capture.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

enum class UltimateErrorKind : std::uint8_t {
    Plain,
    // The request went out but its reply did not arrive whole.
    IncompleteReply,
    // The device answered with a non-empty "errors" list.
    DeviceErrors,
};

struct UltimateRequestError {
    Message message;
    UltimateErrorKind kind = UltimateErrorKind::Plain;
    std::vector<std::string> errors;  // DeviceErrors only, in reply order
    int status = 0;                   // DeviceErrors only
};

using Millis = std::chrono::milliseconds;

// Zero head or body limits mean none.
struct UltimateTimeouts {
    Millis whole{60000};
    Millis connect{5000};
    Millis head{0};
    Millis body{0};
};

inline constexpr std::size_t kUltimateReplyLimit = 262144;

struct UltimateHttpRequest {
    enum class Method : std::uint8_t { Get, Put, Post } method = Method::Get;
    // Relative to the base URL, already encoded, with its query.
    std::string path;
    // Sent after "Accept" and "X-Password".
    std::vector<std::pair<std::string, std::string>> headers;
    // A POST body held in memory, or the open file streamed as one.
    std::string body;
    int body_fd = -1;
    std::uint64_t body_fd_size = 0;
    UltimateTimeouts timeouts;
    std::size_t body_limit = kUltimateReplyLimit;
};

// What one request produced. No status: no reply head arrived. A failure
// with a status: the body could not be read whole.
struct HttpFailure {
    // The transport's short description ("timeout: connect").
    Message description;
    // Lost after the request went out: reset, aborted, broken pipe, early
    // end, or a time-out waiting for the head or the body.
    bool incomplete = false;
};

struct UltimateHttpOutcome {
    int status = 0;
    std::string body;
    std::optional<HttpFailure> failure;
};

struct UltimateHeldKeys {
    std::mutex lock;
    // A capture that ended abnormally while holding it.
    bool broken = false;
    std::vector<std::string> keys;
};

class UltimateClient;

// Holds the client's session lock; released when dropped. Dropped by an
// exception on its way out, it leaves the lock broken for good.
class UltimateSessionGuard {
public:
    UltimateSessionGuard(UltimateSessionGuard&& o) noexcept
        : client_(std::exchange(o.client_, nullptr)), exceptions_(o.exceptions_) {}
    UltimateSessionGuard& operator=(UltimateSessionGuard&&) = delete;
    ~UltimateSessionGuard();

private:
    friend Result<UltimateSessionGuard, Message> ultimate_lock_session(UltimateClient& client);
    UltimateSessionGuard(UltimateClient* client, int exceptions) : client_(client), exceptions_(exceptions) {}
    UltimateClient* client_;
    int exceptions_;
};

class UltimateClient {
public:
    ~UltimateClient();
    UltimateClient(const UltimateClient&) = delete;
    UltimateClient& operator=(const UltimateClient&) = delete;

    const std::string& base_url() const { return base_url_; }
    bool has_password() const { return password_.has_value(); }

    // Sends one request with the common headers ("Accept", then
    // "X-Password" when set, then the request's own) and waits for its whole
    // reply or its failure.
    UltimateHttpOutcome perform(const UltimateHttpRequest& request) const;

    // Ends every request of this client within about a second and refuses
    // new ones, for good: the program is closing and waits for nothing more
    // from the device.
    void abandon_requests() { abandoned_ = true; }
    bool requests_abandoned() const { return abandoned_; }

    UltimateHeldKeys& held_keys() { return held_keys_; }
    std::mutex& live_preview() { return live_preview_; }
    // Read and changed only while the session lock is held.
    std::atomic<bool>& sid_loaded() { return sid_loaded_; }

private:
    friend Result<std::shared_ptr<UltimateClient>, Message> ultimate_client_new(std::string_view, std::uint16_t,
                                                                                    std::string_view);
    friend Result<UltimateSessionGuard, Message> ultimate_lock_session(UltimateClient& client);
    friend class UltimateSessionGuard;
    UltimateClient() = default;

    void* take_handle() const;
    void give_back_handle(void* handle) const;

    std::string base_url_;
    // Never printed, logged or put into a failure text; wiped when the
    // client goes.
    std::optional<std::string> password_;
    mutable std::mutex pool_lock_;
    mutable std::vector<void*> pool_;
    std::mutex session_;
    std::atomic<bool> session_broken_{false};
    std::mutex live_preview_;
    std::atomic<bool> sid_loaded_{false};
    std::atomic<bool> abandoned_{false};
    UltimateHeldKeys held_keys_;
};

// Validates the host, port and password and builds the client; nothing is
// sent.
Result<std::shared_ptr<UltimateClient>, Message> ultimate_client_new(std::string_view host, std::uint16_t port,
                                                                        std::string_view password);

Result<UltimateSessionGuard, Message> ultimate_lock_session(UltimateClient& client);

// Success, or the failure of one request with its final text.
Result<void, UltimateRequestError> ultimate_read_reply(const UltimateHttpOutcome& outcome);

// The reply's data object (every member besides "errors") of a 2xx reply
// with an empty errors list; else the failure text.
Result<nlohmann::json, Message> ultimate_read_record_reply(const UltimateHttpOutcome& outcome);

// "Invalid Ultimate response: {}" with the reader's reason.
Message ultimate_decode_json(Message reason);

struct PutCommandResult {
    bool no_complete_reply = false;
};

// PUT of an encoded path with an empty body. In short mode (power off) the
// head and the body get 5 s each, and a reply lost on the way counts as
// success without a complete reply.
Result<PutCommandResult, Message> ultimate_put_command(const UltimateClient& client, std::string_view path,
                                                           bool short_mode);

}  // namespace varnwick
