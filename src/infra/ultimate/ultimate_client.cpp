/*
 * Sends HTTP requests to a C64 Ultimate through libcurl and turns the replies into results or
 * error texts. UltimateClient::perform takes a pooled curl handle, lets the callbacks fill a
 * Transfer on its stack, and returns status, body and failure side by side. judge_reply weighs
 * these three, and the public readers and ultimate_put_command build on its verdict. The session
 * lock is separate: perform does not take it, so a caller whose commands must not be interleaved
 * with others holds the guard from ultimate_lock_session around them.
 */
#include "infra/ultimate/ultimate_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/language_format.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ultimate/device_json.hpp"
#include "platform/posix_error.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;

std::string abandoned_text() { return std::string(tr("abandoned: the program is closing")); }

// curl_global_init must run once, before the first handle is made; call_once keeps two threads
// making their first handles together from racing on it.
void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The state of one transfer that curl's callbacks see.
struct Transfer {
    const UltimateHttpRequest* request = nullptr;
    const std::atomic<bool>* abandoned = nullptr;
    // Lets the callbacks ask curl about the running transfer, such as its response code.
    CURL* handle = nullptr;
    std::string body;
    bool over_limit = false;
    bool head_done = false;
    std::string phase_timeout;  // set when a head or body time-out fired
    // Empty until the connection is ready, so that connecting does not count against the head
    // time-out.
    std::optional<Clock::time_point> head_wait_start;
    // Holds a meaningful time only once head_done is true.
    Clock::time_point head_arrived;
    // Bytes of body_fd still to send; on_read counts it down to zero.
    std::uint64_t body_fd_left = 0;
};

// Taking fewer bytes than offered makes curl stop with CURLE_WRITE_ERROR, and over_limit tells
// describe_failure why. With a limit of 100 and 90 bytes held, a chunk of 20 is refused whole and
// the body stays at 90.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->body.size() + n > t->request->body_limit) {
        t->over_limit = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // Each status line starts a new head, so after an interim reply the blank line of the final
    // head is the one that counts.
    if (line.rfind("HTTP/", 0) == 0) {
        t->head_done = false;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        // An interim "100 Continue" is not the reply's head.
        if (status >= 200 || status < 100) {
            t->head_done = true;
            t->head_arrived = Clock::now();
        }
    }
    return n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->body_fd < 0 || t->body_fd_left == 0) return 0;
    // Never reads past the announced size, even if the file has grown since it was measured.
    std::size_t want = std::min<std::uint64_t>(size * count, t->body_fd_left);
    for (;;) {
        ssize_t got = ::read(t->request->body_fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        // The end of the file comes here only while announced bytes are still owed, so the upload
        // is aborted like on a read error.
        if (got <= 0) return CURL_READFUNC_ABORT;
        t->body_fd_left -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

// A nonzero return makes curl abort the transfer, and phase_timeout keeps the reason for
// describe_failure. When nothing moves, curl calls this only about once a second, so a time-out
// can fire that much late.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->abandoned->load()) {
        t->phase_timeout = abandoned_text();
        return 1;
    }
    const auto& limits = t->request->timeouts;
    auto now = Clock::now();
    if (!t->head_done) {
        // A limit of zero switches the head time-out off; the body limit below works the same way.
        if (limits.head.count() == 0) return 0;
        if (!t->head_wait_start) {
            curl_off_t ready = 0;
            // The pretransfer time stays zero until curl is ready to send. The head limit
            // therefore runs from the first call after that and also covers sending the request
            // body.
            curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
            if (ready > 0) t->head_wait_start = now;
        }
        if (t->head_wait_start && now - *t->head_wait_start >= limits.head) {
            t->phase_timeout = tr("timeout: receive response");
            return 1;
        }
        return 0;
    }
    if (limits.body.count() > 0 && now - t->head_arrived >= limits.body) {
        t->phase_timeout = tr("timeout: receive body");
        return 1;
    }
    return 0;
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Besides the text, each failure says whether the reply was cut short. judge_reply turns that flag
// into IncompleteReply, which ultimate_put_command treats as a lost reply in short mode, so
// changing a flag here changes which commands count as sent.
HttpFailure describe_failure(CURLcode rc, const Transfer& t) {
    long os_errno = 0;
    curl_easy_getinfo(t.handle, CURLINFO_OS_ERRNO, &os_errno);
    curl_off_t ready = 0;
    curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
    auto io = [&](bool incomplete) {
        if (os_errno == 0) return HttpFailure{std::string(tr("io: unexpected end of data")), incomplete};
        const int err = static_cast<int>(os_errno);
        if (auto ours = platform::errno_text(err); ours && !is_english())
            return HttpFailure{"сбой связи: " + word(Language::Russian, *ours), incomplete};
        return HttpFailure{"io: " + lower_ascii(std::strerror(err)), incomplete};
    };
    switch (rc) {
        case CURLE_ABORTED_BY_CALLBACK:
            // Head and body time-outs end here and count as incomplete, unlike curl's own limit
            // for the whole transfer below.
            return {t.phase_timeout, true};
        case CURLE_WRITE_ERROR:
            if (t.over_limit)
                return {trf("the response body is larger than request limit: {}", t.request->body_limit), false};
            return io(false);
        case CURLE_OPERATION_TIMEDOUT:
            // A pretransfer time above zero means the connection was up, so the limit for the
            // whole transfer ran out; otherwise connecting took too long.
            return {std::string(ready > 0 ? tr("timeout: global") : tr("timeout: connect")), false};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {std::string(tr("host not found")), false};
        case CURLE_COULDNT_CONNECT:
            return os_errno != 0 ? io(false) : HttpFailure{std::string(tr("connection failed")), false};
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return {std::string(tr("io: unexpected end of data")), true};
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: {
            // A connection that dropped, for instance with ECONNRESET, may have lost only the
            // reply. Other system errors, such as ENETDOWN, are reported as plain failures.
            bool lost = os_errno == 0 || os_errno == ECONNRESET || os_errno == ECONNABORTED || os_errno == EPIPE;
            return io(lost);
        }
        case CURLE_READ_ERROR:
            return {std::string(tr("io: cannot read the file being sent")), false};
        default:
            // The HTTP library's words name the fault in the reply; they stay as a detail.
            return {trf("protocol: {}", lower_ascii(curl_easy_strerror(rc))), false};
    }
}

}  // namespace

UltimateSessionGuard::~UltimateSessionGuard() {
    if (!client_) return;
    // Compares with the count taken at locking, not with zero, so a guard created while another
    // exception is already unwinding is not mistaken for a failed one. The flag is set before
    // unlocking, so the next ultimate_lock_session sees it and refuses.
    if (std::uncaught_exceptions() > exceptions_) client_->session_broken_ = true;
    client_->session_.unlock();
}

// No perform may still be running: its handle would be outside the pool and would be given back to
// a destroyed client.
UltimateClient::~UltimateClient() {
    if (password_) wipe_secret(*password_);
    for (void* h : pool_) curl_easy_cleanup(static_cast<CURL*>(h));
}

// Reuses the handle given back last, or makes a new one outside the lock when the pool is empty.
// Null means that curl could not create one.
void* UltimateClient::take_handle() const {
    {
        std::lock_guard<std::mutex> g(pool_lock_);
        if (!pool_.empty()) {
            void* h = pool_.back();
            pool_.pop_back();
            return h;
        }
    }
    curl_global_once();
    return curl_easy_init();
}

// The handle still carries the options of the finished transfer, including pointers into perform's
// stack, so it must be reset before it is used again.
void UltimateClient::give_back_handle(void* handle) const {
    std::lock_guard<std::mutex> g(pool_lock_);
    pool_.push_back(handle);
}

// Status stays 0 until a complete final head has arrived. Status and failure can both be set: a
// 200 whose body broke off returns 200, the partial body and the failure.
UltimateHttpOutcome UltimateClient::perform(const UltimateHttpRequest& request) const {
    UltimateHttpOutcome outcome;
    // Nothing has been sent yet, so this is not marked incomplete; on_progress marks an abandoned
    // running transfer as incomplete.
    if (abandoned_) {
        outcome.failure = HttpFailure{abandoned_text(), false};
        return outcome;
    }
    CURL* h = static_cast<CURL*>(take_handle());
    if (!h) {
        outcome.failure = HttpFailure{std::string(tr("io: cannot start an HTTP transfer")), false};
        return outcome;
    }
    // Keeps the connections the handle holds and forgets every option.
    curl_easy_reset(h);
    Transfer t;
    t.request = &request;
    t.abandoned = &abandoned_;
    t.handle = h;
    t.body_fd_left = request.body_fd_size;

    // base_url_ ends in "/v1" without a slash, so a path is given without a leading one: "drives"
    // becomes "/v1/drives".
    std::string url = base_url_ + "/" + request.path;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect comes back as its own 3xx status, which judge_reply reports as an error, and
    // X-Password is not carried on to another host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The password goes to the device alone: never through a proxy taken
    // from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.whole.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Without this curl never calls on_progress, and neither the head and body time-outs nor
    // abandoning would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the local line, which may hold the password, can be
    // wiped at once.
    auto add_header = [&headers](const std::string& name, const std::string& value) {
        std::string line = name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
        wipe_secret(line);
    };
    add_header("Accept", "application/json");
    if (password_) add_header("X-Password", *password_);
    for (const auto& [name, value] : request.headers) add_header(name, value);

    switch (request.method) {
        case UltimateHttpRequest::Method::Get:
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            break;
        case UltimateHttpRequest::Method::Put:
            // A PUT goes out with an empty body whatever request.body holds, so a command's
            // arguments belong in the path. on_read is set because curl would otherwise read from
            // standard input.
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
            curl_easy_setopt(h, CURLOPT_READDATA, &t);
            break;
        case UltimateHttpRequest::Method::Post:
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // A file descriptor takes precedence over request.body. It is read from its current
            // position, and body_fd_size is the length announced to the device.
            if (request.body_fd >= 0) {
                curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
                curl_easy_setopt(h, CURLOPT_READDATA, &t);
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_fd_size));
            } else {
                // The explicit size lets a body with zero bytes in it go out whole. curl keeps
                // only the pointer, so the request must stay unchanged until curl_easy_perform
                // returns.
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            }
            // The device answers at once; waiting for "100 Continue" would
            // only add a second to every upload.
            headers = curl_slist_append(headers, "Expect:");
            break;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // A command must never be sent twice: curl resends a request whose
    // reused connection died before any reply byte, so commands go out on a
    // connection of their own (which later requests may reuse).
    if (request.method != UltimateHttpRequest::Method::Get) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

    CURLcode rc = curl_easy_perform(h);
    // After a lone "100 Continue" curl would report 100 here; the check leaves status at 0, so
    // judge_reply sees a request without a reply.
    if (t.head_done) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        outcome.status = static_cast<int>(status);
    }
    if (rc != CURLE_OK) outcome.failure = describe_failure(rc, t);
    outcome.body = std::move(t.body);
    // curl does not copy the header list, so it is detached before it is freed and the pooled
    // handle keeps no dangling pointer.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    give_back_handle(h);
    return outcome;
}

// Checks the input and builds the base address without contacting the device. An IPv6 literal is
// accepted with or without brackets and rewritten in its standard form; other hosts may use only
// the characters of host_character, which keeps "/", "@" and ":" out of the address.
Result<std::shared_ptr<UltimateClient>, std::string> ultimate_client_new(std::string_view host, std::uint16_t port,
                                                                         std::string_view password) {
    if (port == 0) return std::string(tr("Enter an HTTP port between 1 and 65535."));
    std::string_view trimmed = trim_unicode_space(host);
    std::string_view inner = trimmed;
    // The brackets are removed only for the IPv6 test. A bracketed name fails it and is then
    // refused, because trimmed still has its brackets.
    if (inner.size() > 1 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
    std::string url_host;
    in6_addr v6{};
    std::string inner_text(inner);
    if (inet_pton(AF_INET6, inner_text.c_str(), &v6) == 1) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        url_host = "[" + std::string(text) + "]";
    } else {
        if (trimmed.empty()) return std::string(tr("Enter a device hostname or IP address."));
        for (char c : trimmed)
            if (!host_character(c)) return std::string(tr("Enter a device hostname or IP address."));
        url_host = std::string(trimmed);
    }
    for (char c : password) {
        auto b = static_cast<unsigned char>(c);
        // A line break would end the X-Password line and start another header. Tab is allowed, and
        // so are bytes from 0x80 up.
        if (b != 0x09 && (b < 0x20 || b == 0x7F))
            return std::string(tr("The network password contains an invalid HTTP header character."));
    }
    std::shared_ptr<UltimateClient> client(new UltimateClient());
    client->base_url_ = fmt::format("http://{}:{}/v1", url_host, port);
    // With no password stored, perform sends no X-Password header at all.
    if (!password.empty()) client->password_ = std::string(password);
    return client;
}

// Waits until the current holder is done. Once a guard has been destroyed by an exception, each
// later call is refused, since the device may have been left halfway through a sequence of
// commands.
Result<UltimateSessionGuard, std::string> ultimate_lock_session(UltimateClient& client) {
    client.session_.lock();
    if (client.session_broken_) {
        client.session_.unlock();
        return std::string(tr("The Ultimate media session was interrupted. Reconnect before sending the command."));
    }
    return UltimateSessionGuard(&client, std::uncaught_exceptions());
}

// The JSON reader's words say where the reply broke; they stay as a detail.
std::string ultimate_decode_json(const std::string& reason) { return trf("Invalid Ultimate response: {}", reason); }

namespace {

// Steps shared by command and record replies; the reply envelope on success.
Result<DeviceReply, UltimateRequestError> judge_reply(const UltimateHttpOutcome& o) {
    using K = UltimateErrorKind;
    // Status 0 means that no complete head arrived, so there is no HTTP code to show.
    if (o.failure && o.status == 0)
        return UltimateRequestError{trf("Ultimate HTTP request failed: {}", o.failure->description),
                                    o.failure->incomplete ? K::IncompleteReply : K::Plain,
                                    {},
                                    0};
    bool success = o.status >= 200 && o.status <= 299;
    if (o.failure)
        return UltimateRequestError{
            // Only a broken 2xx counts as incomplete: a 200 cut off by a reset gives
            // IncompleteReply, while a 500 cut off the same way stays Plain, because the device
            // had already refused.
            trf("Cannot read Ultimate response (HTTP {}): {}", o.status, o.failure->description),
            success && o.failure->incomplete ? K::IncompleteReply : K::Plain,
            {},
            0};
    auto reply = read_device_reply(o.body);
    // The device's own errors come before the status code. A 200 that lists errors is a failure,
    // and a 403 that lists some shows them instead of the general denial below.
    if (reply.ok() && !reply->errors.empty()) {
        std::string joined;
        for (const auto& e : reply->errors) joined += (joined.empty() ? "" : "; ") + e;
        return UltimateRequestError{trf("Ultimate (HTTP {}): {}", o.status, joined), K::DeviceErrors, reply->errors,
                                    o.status};
    }
    if (o.status == 401 || o.status == 403)
        return UltimateRequestError{trf("The Ultimate denied access (HTTP {}).", o.status), K::Plain, {}, 0};
    if (success) {
        if (reply.ok()) return std::move(reply).value();
        // JSON that stops too soon is treated like a broken connection; JSON that is wrong in
        // itself is a plain error.
        return UltimateRequestError{ultimate_decode_json(reply.error().reason),
                                    reply.error().ended_early ? K::IncompleteReply : K::Plain, {}, 0};
    }
    return UltimateRequestError{trf("Ultimate returned HTTP {}.", o.status), K::Plain, {}, 0};
}

}  // namespace

Result<void, UltimateRequestError> ultimate_read_reply(const UltimateHttpOutcome& outcome) {
    auto r = judge_reply(outcome);
    if (!r.ok()) return std::move(r).take_error();
    return {};
}

Result<nlohmann::json, std::string> ultimate_read_record_reply(const UltimateHttpOutcome& outcome) {
    auto r = judge_reply(outcome);
    if (!r.ok()) return std::move(r).take_error().message;
    return std::move(r).value().data;
}

// In short mode a reply that is missing or cut off is not an error: the result is true, meaning
// that the command went out but its outcome is unknown. If no head comes within 5000 ms,
// on_progress aborts, describe_failure marks the failure incomplete, and judge_reply returns
// IncompleteReply. Failing to connect remains an error, and without short mode so does a lost
// reply.
Result<PutCommandResult, std::string> ultimate_put_command(const UltimateClient& client, std::string_view path,
                                                           bool short_mode) {
    UltimateHttpRequest request;
    request.method = UltimateHttpRequest::Method::Put;
    request.path = std::string(path);
    if (short_mode) {
        request.timeouts.head = Millis(5000);
        request.timeouts.body = Millis(5000);
    }
    auto r = ultimate_read_reply(client.perform(request));
    if (r.ok()) return PutCommandResult{false};
    if (short_mode && r.error().kind == UltimateErrorKind::IncompleteReply) return PutCommandResult{true};
    return std::move(r).take_error().message;
}

}  // namespace varnwick
