#include "infra/ftp/ftp_transfer.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/ftp_session.hpp"

namespace varnwick {
namespace {

// A transfer's control connection: one of its own, or the session's
// connection lent for the transfer while the session's lock is held.
struct TransferControl {
    std::unique_ptr<FtpConnection> connection;
    std::unique_lock<std::mutex> session_lock;  // owns the lock while the session's connection is lent
};

// The data connection of one transfer and the control connection it runs on.
class TransferStream {
public:
    TransferStream(TransferControl control, FtpData data, FtpSessionPtr session,
                   std::optional<std::uint64_t> size = std::nullopt)
        : control_(std::move(control.connection)),
          session_lock_(std::move(control.session_lock)),
          data_(std::move(data)),
          session_(std::move(session)),
          size_(size) {}
    TransferStream(const TransferStream&) = delete;
    TransferStream& operator=(const TransferStream&) = delete;

    // Ends the transfer without its verdict: the data connection is cut,
    // the control connection ends with QUIT. The session's own connection
    // is closed at once: its next command logs in anew.
    ~TransferStream() {
        data_.channel.close();
        if (!control_) return;
        if (session_lock_.owns_lock()) {
            control_->close();
        } else {
            control_->quit();
        }
    }

    bool open() const { return open_; }

    Result<std::size_t> read(char* buffer, std::size_t length) {
        if (ended_) return std::size_t{0};
        if (!open_) return broken_pipe();
        if (length == 0) return std::size_t{0};
        auto n = data_.channel.read(buffer, std::min(length, kMaxStreamChunk));
        if (!n) {
            // The control connection has most likely failed with it: waiting
            // for a reply there could only delay the error.
            open_ = false;
            data_.channel.close();
            return n;
        }
        if (*n > 0) {
            received_ += *n;
            return n;
        }
        // The data ended: only the server's reply, and the size it gave,
        // tell a whole file from a cut one.
        auto done = close_data(false);
        if (!done) return std::move(done).take_error();
        if (size_ && received_ < *size_) return cut_short();
        if (size_ && received_ > *size_) return size_changed();
        ended_ = true;
        return std::size_t{0};
    }

    Result<std::size_t> write(const char* data, std::size_t length) {
        if (!open_) return broken_pipe();
        auto n = data_.channel.write(data, std::min(length, kMaxStreamChunk));
        if (n) return n;
        // A server that refuses the rest (552, disk full) says so on the
        // control connection before or after it cuts the data connection;
        // its words tell more than the broken socket.
        open_ = false;
        data_.channel.close();
        if (control_) {
            if (auto reply = control_->reply_within(std::chrono::seconds(2)); reply && reply->code / 100 >= 4) {
                return ftp_error_to_io(ftp_refusal(*reply));
            }
        }
        return n;
    }

    Status flush() const {
        if (!open_) return broken_pipe();
        return {};  // nothing is held back
    }

    // Closes the data connection and reads the transfer reply.
    Status close_data(bool gracefully) {
        if (!open_) return broken_pipe();
        open_ = false;
        if (gracefully) {
            data_.channel.close_gracefully();
        } else {
            data_.channel.close();
        }
        auto reply = control_->finish_data(data_);
        if (!reply) return ftp_error_to_io(reply.error());
        // A transfer that ended as it should leaves its connection fit for the next.
        if (session_lock_.owns_lock()) {
            if (!control_->may_be_gone()) session_->control = std::move(control_);
            session_lock_.unlock();
        } else if (session_ && !control_->may_be_gone()) {
            session_->keep_idle_transfer(std::move(control_));
        }
        return {};
    }

private:
    static Error broken_pipe() { return Error(ErrorKind::BrokenPipe, ""); }
    static Error cut_short() {
        return Error(ErrorKind::UnexpectedEof,
                     msg("The server closed the connection before the end of the data"));
    }
    static Error size_changed() {
        return Error(ErrorKind::UnexpectedEof, msg("File size changed during transfer"));
    }

    std::unique_ptr<FtpConnection> control_;
    std::unique_lock<std::mutex> session_lock_;  // held while control_ is the session's own
    FtpData data_;
    FtpSessionPtr session_;
    std::optional<std::uint64_t> size_;  // what the server said the download holds
    std::uint64_t received_ = 0;
    bool open_ = true;
    bool ended_ = false;
};

class FtpReader final : public RemoteReader {
public:
    FtpReader(TransferControl control, FtpData data, FtpSessionPtr session, std::optional<std::uint64_t> size)
        : stream_(std::move(control), std::move(data), std::move(session), size) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override { return stream_.read(buffer, length); }

private:
    TransferStream stream_;
};

class FtpWriter final : public RemoteWriter {
public:
    FtpWriter(TransferControl control, FtpData data, FtpSessionPtr session, std::string path)
        : stream_(std::in_place, std::move(control), std::move(data), session),
          session_(std::move(session)),
          path_(std::move(path)) {}
    ~FtpWriter() override {
        stream_.reset();
        ftp_invalidate_listing(*session_, path_);
    }

    Result<std::size_t> write(const char* data, std::size_t length) override {
        if (!stream_) return Error(ErrorKind::BrokenPipe, "");
        return stream_->write(data, length);
    }
    Status flush() override {
        if (!stream_) return Error(ErrorKind::BrokenPipe, "");
        return stream_->flush();
    }
    Status finish() override {
        if (!stream_) return Error(ErrorKind::BrokenPipe, "");
        Status verdict = stream_->close_data(true);
        stream_.reset();
        ftp_invalidate_listing(*session_, path_);
        return verdict;
    }

private:
    std::optional<TransferStream> stream_;
    FtpSessionPtr session_;
    std::string path_;
};

// Runs on a transfer connection before its data command (SIZE).
using BeforeData = std::function<FtpResult<Done>(FtpConnection&)>;

FtpResult<FtpData> prepare_and_open(FtpConnection& connection, const BeforeData& before, const std::string& line) {
    if (before) {
        if (auto done = before(connection); !done) return std::move(done).take_error();
    }
    return connection.open_data(line);
}

struct StartedTransfer {
    TransferControl control;
    FtpData data;
};

// The data connection of `line` on the session's own control connection,
// which the transfer holds until its end.
Result<StartedTransfer> start_on_control(FtpSession& session, const BeforeData& before, const std::string& line) {
    std::unique_lock lock(session.control_mutex);
    if (!session.control) {
        auto login = ftp_login(session.server(), session.password());
        if (!login) return Error(ErrorKind::NotConnected, connect_error_text(login.error()));
        session.control = std::move(login).value();
    }
    std::unique_ptr<FtpConnection> control = std::move(session.control);
    auto data = prepare_and_open(*control, before, line);
    if (!data) {
        // The server's answer to the request leaves the connection as it was.
        if (!data.error().breaks_connection()) session.control = std::move(control);
        return ftp_error_to_io(data.error());
    }
    return StartedTransfer{{std::move(control), std::move(lock)}, std::move(data).value()};
}

// A logged-in transfer connection with the data connection of `command`.
// A server that allows no further connection gets the transfer on the
// session's own connection instead.
Result<StartedTransfer> start_transfer(const RemoteHandle& file, std::string_view command,
                                       const BeforeData& before = nullptr) {
    const std::string line = std::string(command) + " " + file.path;
    auto session = ftp_session_of(file);
    if (session) {
        if (std::unique_ptr<FtpConnection> kept = (*session)->take_idle_transfer()) {
            auto data = prepare_and_open(*kept, before, line);
            if (data) return StartedTransfer{{std::move(kept), {}}, std::move(data).value()};
            const bool broken = data.error().breaks_connection();
            if (!broken) {
                // The server's answer to the request, not to the connection.
                (*session)->keep_idle_transfer(std::move(kept));
                return ftp_error_to_io(data.error());
            }
            kept->close();  // it timed out meanwhile: a fresh login below
        }
        if ((*session)->transfers_on_control.load()) return start_on_control(**session, before, line);
    }
    auto control = ftp_transfer_login(file);
    if (!control) {
        if (session && control.error().kind == ErrorKind::TooManyOpen) {
            (*session)->transfers_on_control = true;
            return start_on_control(**session, before, line);
        }
        return std::move(control).take_error();
    }
    auto data = prepare_and_open(**control, before, line);
    if (!data) {
        (*control)->close();  // without QUIT
        return ftp_error_to_io(data.error());
    }
    return StartedTransfer{{std::move(control).value(), {}}, std::move(data).value()};
}

std::optional<std::uint64_t> leading_number(std::string_view digits) {
    std::uint64_t v = 0;
    std::size_t n = 0;
    for (; n < digits.size() && digits[n] >= '0' && digits[n] <= '9'; ++n) {
        if (n == 19) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(digits[n] - '0');
    }
    if (n == 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::uint64_t> ftp_announced_size(std::string_view reply) {
    const std::string lower = ascii_lower(reply);
    const std::size_t word = lower.rfind(" bytes");
    if (word == std::string::npos) return std::nullopt;
    std::size_t start = word;
    while (start > 0 && lower[start - 1] >= '0' && lower[start - 1] <= '9') --start;
    if (start == word || start == 0 || lower[start - 1] != '(') return std::nullopt;
    return leading_number(std::string_view(lower).substr(start, word - start));
}

std::optional<std::uint64_t> ftp_size_reply(std::string_view reply) {
    if (reply.size() < 5 || reply.substr(0, 4) != "213 ") return std::nullopt;
    return leading_number(reply.substr(4));
}

Result<RemoteReaderPtr> ftp_open_reader(const RemoteHandle& file) {
    auto session = ftp_session_of(file);
    if (!session) return std::move(session).take_error();
    // The listing may give no size, or the size of a link instead of its
    // target's: the server's own word on the size decides when a download
    // is whole. SIZE is asked only while RETR's reply does not tell it.
    FtpSession& s = **session;
    std::optional<std::uint64_t> asked;
    BeforeData before;
    if (s.retr_tells_size.load() != 1) {
        before = [&](FtpConnection& c) -> FtpResult<Done> {
            auto reply = c.command("SIZE " + file.path);
            if (!reply) return std::move(reply).take_error();
            asked = ftp_size_reply(reply->text);
            return Done{};
        };
    }
    auto started = start_transfer(file, "RETR", before);
    if (!started) return std::move(started).take_error();
    auto& [control, data] = started.value();
    std::optional<std::uint64_t> size = ftp_announced_size(data.preliminary);
    if (!data.preliminary.empty()) s.retr_tells_size.store(size ? 1 : 0);
    if (!size) size = asked;
    return RemoteReaderPtr(
        std::make_unique<FtpReader>(std::move(control), std::move(data), std::move(session).value(), size));
}

Result<RemoteWriterPtr> ftp_open_writer(const RemoteHandle& file) {
    auto session = ftp_session_of(file);
    if (!session) return std::move(session).take_error();
    auto started = start_transfer(file, "STOR");
    ftp_invalidate_listing(**session, file.path);
    if (!started) return std::move(started).take_error();
    auto& [control, data] = started.value();
    return RemoteWriterPtr(
        std::make_unique<FtpWriter>(std::move(control), std::move(data), std::move(session).value(), file.path));
}

}  // namespace varnwick
