#include "infra/ftp/ftp_transfer.hpp"

#include <algorithm>
#include <optional>

#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/ftp_session.hpp"

namespace varnwick {
namespace {

// The data connection of one transfer and the control connection it runs on.
class TransferStream {
public:
    TransferStream(std::unique_ptr<FtpConnection> control, FtpData data, FtpSessionPtr session)
        : control_(std::move(control)), data_(std::move(data)), session_(std::move(session)) {}
    TransferStream(const TransferStream&) = delete;
    TransferStream& operator=(const TransferStream&) = delete;

    // Ends the transfer without its verdict: the data connection is cut,
    // the control connection ends with QUIT.
    ~TransferStream() {
        data_.channel.close();
        if (control_) control_->quit();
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
        if (*n > 0) return n;
        // The data ended: only the server's reply tells a whole file from a cut one.
        auto done = close_data(false);
        if (!done) return std::move(done).take_error();
        ended_ = true;
        return std::size_t{0};
    }

    Result<std::size_t> write(const char* data, std::size_t length) {
        if (!open_) return broken_pipe();
        return data_.channel.write(data, std::min(length, kMaxStreamChunk));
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
        if (session_ && !control_->may_be_gone()) session_->keep_idle_transfer(std::move(control_));
        return {};
    }

private:
    static Error broken_pipe() { return Error(ErrorKind::BrokenPipe, ""); }

    std::unique_ptr<FtpConnection> control_;
    FtpData data_;
    FtpSessionPtr session_;
    bool open_ = true;
    bool ended_ = false;
};

class FtpReader final : public RemoteReader {
public:
    FtpReader(std::unique_ptr<FtpConnection> control, FtpData data, FtpSessionPtr session)
        : stream_(std::move(control), std::move(data), std::move(session)) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override { return stream_.read(buffer, length); }

private:
    TransferStream stream_;
};

class FtpWriter final : public RemoteWriter {
public:
    FtpWriter(std::unique_ptr<FtpConnection> control, FtpData data, FtpSessionPtr session, std::string path)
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

// A logged-in transfer connection with the data connection of `command`.
Result<std::pair<std::unique_ptr<FtpConnection>, FtpData>> start_transfer(const RemoteHandle& file,
                                                                          std::string_view command) {
    const std::string line = std::string(command) + " " + file.path;
    if (auto session = ftp_session_of(file)) {
        if (std::unique_ptr<FtpConnection> kept = (*session)->take_idle_transfer()) {
            auto data = kept->open_data(line);
            if (data) return std::make_pair(std::move(kept), std::move(data).value());
            const bool broken = data.error().breaks_connection();
            if (!broken) {
                // The server's answer to the request, not to the connection.
                (*session)->keep_idle_transfer(std::move(kept));
                return ftp_error_to_io(data.error());
            }
            kept->close();  // it timed out meanwhile: a fresh login below
        }
    }
    auto control = ftp_transfer_login(file);
    if (!control) return std::move(control).take_error();
    auto data = (*control)->open_data(line);
    if (!data) {
        (*control)->close();  // without QUIT
        return ftp_error_to_io(data.error());
    }
    return std::make_pair(std::move(control).value(), std::move(data).value());
}

}  // namespace

Result<RemoteReaderPtr> ftp_open_reader(const RemoteHandle& file) {
    auto session = ftp_session_of(file);
    if (!session) return std::move(session).take_error();
    auto started = start_transfer(file, "RETR");
    if (!started) return std::move(started).take_error();
    auto& [control, data] = started.value();
    return RemoteReaderPtr(
        std::make_unique<FtpReader>(std::move(control), std::move(data), std::move(session).value()));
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
