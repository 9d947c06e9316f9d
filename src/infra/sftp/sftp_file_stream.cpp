#include "infra/sftp/sftp_file_stream.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "infra/remote/cleanup_wait.hpp"
#include "infra/remote/upload_temp.hpp"
#include "infra/sftp/sftp_answer_gate.hpp"
#include "infra/sftp/sftp_operations.hpp"
#include "infra/sftp/sftp_session.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kDataReplyHeader = 13;  // length, type, id, data length
constexpr std::size_t kWriteHeader = 25;      // length, type, id, handle length, offset, data length

// Failures of reads and writes: the server's message for a refusal.
Error stream_error(const SftpError& e) {
    if (e.kind == SftpError::Kind::Timeout) return Error(ErrorKind::TimedOut, e.display());
    if (e.kind == SftpError::Kind::Status && !e.text.empty()) return Error(ErrorKind::Other, e.text);  // the server's own words
    return Error(ErrorKind::Other, e.display());
}

// The handle an OPEN's answer gives, or why there is none.
SftpResult<std::string> opened_handle(SftpReply reply) {
    auto answer = sftp_expect(std::move(reply), sftp_type::Handle);
    if (!answer) return answer.error();
    auto handle = SftpReader(answer->body).string();
    if (!handle) return SftpError::unexpected_packet();
    return std::string(*handle);
}

SftpResult<std::string> open_file(SftpSession& session, const std::string& path, std::uint32_t flags) {
    if (auto room = session.take_handle("handle limit reached"); !room) return room.error();
    SftpWriter body;
    body.string(path).u32(flags).empty_attributes();
    auto handle = opened_handle(session.channel().call(sftp_type::Open, body.bytes()));
    if (!handle) session.give_back_handle();
    return handle;
}

// A server out of file handles (a process limit of the server, or the
// handles it allows one client) refuses an OPEN with a plain "Failure", the
// status it gives for whatever has no code of its own: such a refusal may
// go away once fewer files are open, which the copy's lanes try.
Error open_error(const SftpError& e) {
    Error io = sftp_error_to_io(e);
    if (e.kind == SftpError::Kind::Status && e.code == sftp_status::Failure) io.kind = ErrorKind::TooManyOpen;
    return io;
}

// The most one READ asks for on the session.
std::size_t read_request_size(const SftpSession& session) {
    const std::size_t most = session.packet_limit - kDataReplyHeader;
    const auto& limits = session.limits;
    const std::size_t size = limits && limits->max_read_len && *limits->max_read_len <= most
                                 ? static_cast<std::size_t>(*limits->max_read_len)
                                 : most;
    return std::max<std::size_t>(size, 1);
}

// Only a server that states its largest read gives a short reply for no
// other reason than the end of the file: a file of a listed size below one
// read is then read whole by one READ. A file that grew since the listing
// shows it by a longer reply, and one that shrank by a shorter one: the
// caller's size check fails either way, as if it were read on.
bool read_in_one(const SftpSession& session, std::optional<std::uint64_t> listed_size) {
    return session.limits && session.limits->max_read_len && listed_size && *listed_size > 0 &&
           *listed_size < read_request_size(session);
}

SftpFuture ready(SftpReply reply) {
    std::promise<SftpReply> made;
    made.set_value(std::move(reply));
    return made.get_future();
}

class SftpFileReader final : public RemoteReader {
public:
    SftpFileReader(SftpSessionPtr session, std::string handle, std::optional<std::uint64_t> listed_size)
        : session_(std::move(session)), handle_(std::move(handle)) {
        request_size_ = read_request_size(*session_);
        const auto& limits = session_->limits;
        if (limits && limits->max_read_len) listed_size_ = listed_size;
        // The first read goes out now: the server reads while the caller
        // makes its target file.
        ask(request_size_);
    }
    // A file that was read whole, and closed, before the reader was made:
    // `whole` is the answer to its one READ.
    SftpFileReader(SftpSessionPtr session, SftpReply whole)
        : session_(std::move(session)), request_size_(read_request_size(*session_)), closed_(true) {
        ahead_.push_back({0, request_size_, ready(std::move(whole))});
        next_offset_ = request_size_;
    }
    ~SftpFileReader() override {
        ahead_.clear();
        // Nothing of a reader's close is reported, so its answer is not
        // waited for: the next file's requests go out meanwhile.
        if (!closed_) sftp_close_handle_unanswered(*session_, handle_);
    }

    Result<std::size_t> read(char* buffer, std::size_t length) override {
        if (length == 0) return std::size_t{0};
        while (used_ == current_.size()) {
            if (eof_) return std::size_t{0};
            if (ahead_.empty()) ask(request_size_);
            Ahead next = std::move(ahead_.front());
            ahead_.pop_front();
            auto reply = sftp_wait(next.reply);
            if (reply && reply->type == sftp_type::Status) {
                auto status = sftp_read_status(reply->body);
                if (status && status->code == sftp_status::Eof) {
                    eof_ = true;
                    ahead_.clear();
                    return std::size_t{0};
                }
            }
            auto data = sftp_expect(std::move(reply), sftp_type::Data);
            if (!data) {
                if (data.error().kind == SftpError::Kind::UnexpectedPacket) {
                    return Error(ErrorKind::Other, "unexpected response packet");
                }
                return stream_error(data.error());
            }
            SftpReader r(data->body);
            auto bytes = r.string();
            if (!bytes) return Error(ErrorKind::Other, "unexpected response packet");
            current_.assign(*bytes);
            used_ = 0;
            if (current_.empty()) {
                eof_ = true;
                ahead_.clear();
                return std::size_t{0};
            }
            if (closed_) {
                // The one read there is: what it brought is all.
                eof_ = true;
                continue;
            }
            const bool short_reply = current_.size() < next.length;
            if (short_reply) {
                // A short reply: what was asked beyond it is no longer contiguous.
                ahead_.clear();
                next_offset_ = next.offset + current_.size();
                // Ending exactly where the listing said the file ends, it is
                // the end: asking once more would cost each small file a
                // round trip. A file that changed size since ends elsewhere
                // and is read on (and fails the caller's size check).
                if (listed_size_ && next_offset_ == *listed_size_) {
                    eof_ = true;
                    continue;
                }
            }
            if (!sized_) {
                sized_ = true;
                request_size_ = current_.size();
            }
            // A short reply mostly means the end of the file (every small
            // file ends so): one request asks whether it is, instead of a
            // full read-ahead that the server answers with as many end
            // replies. A full reply brings the read-ahead back.
            const std::size_t wanted = short_reply ? 1 : kSftpRequestsInFlight;
            while (ahead_.size() < wanted) ask(request_size_);
        }
        const std::size_t n = std::min(length, current_.size() - used_);
        std::memcpy(buffer, current_.data() + used_, n);
        used_ += n;
        return n;
    }

private:
    struct Ahead {
        std::uint64_t offset;
        std::size_t length;
        SftpFuture reply;
    };
    void ask(std::size_t length) {
        SftpWriter body;
        body.string(handle_).u64(next_offset_).u32(static_cast<std::uint32_t>(length));
        ahead_.push_back({next_offset_, length, session_->channel().send(sftp_type::Read, body.bytes())});
        next_offset_ += length;
    }

    SftpSessionPtr session_;
    std::string handle_;
    std::size_t request_size_ = 0;
    std::optional<std::uint64_t> listed_size_;
    bool sized_ = false;
    std::uint64_t next_offset_ = 0;
    std::deque<Ahead> ahead_;
    std::string current_;
    std::size_t used_ = 0;
    bool eof_ = false;
    bool closed_ = false;  // the CLOSE went with the one read
};

// A file smaller than one read, opened, read and closed as one chain on the
// connection's own thread: the OPEN's answer sends the READ and the CLOSE
// right away, and only the READ's answer wakes the reading thread. Waking
// it for the handle as well cost a folder of small files a second hand-over
// between threads per file.
struct WholeRead {
    std::promise<SftpReply> answer;  // the OPEN's failure, or the READ's answer
    std::atomic<bool> opened{false};
};

Result<RemoteReaderPtr> read_whole(SftpSessionPtr session, const std::string& path) {
    if (auto room = session->take_handle("handle limit reached"); !room) return open_error(room.error());
    auto state = std::make_shared<WholeRead>();
    SftpFuture answer = state->answer.get_future();
    SftpWriter open;
    open.string(path).u32(sftp_open::Read).empty_attributes();
    const std::uint32_t size = static_cast<std::uint32_t>(read_request_size(*session));
    std::shared_ptr<SftpChannel> channel = session->shared_channel();
    auto opened = [channel, state, size](SftpReply reply) {
        auto handle = opened_handle(reply);
        if (!handle) {
            channel->open_handles.fetch_sub(1);
            state->answer.set_value(std::move(reply));
            return;
        }
        state->opened = true;
        SftpWriter read, close;
        read.string(*handle).u64(0).u32(size);
        close.string(*handle);
        channel->send_chained({{sftp_type::Read, read.take(),
                                [state](SftpReply data) { state->answer.set_value(std::move(data)); }},
                               {sftp_type::Close, close.take(), {}}});
        // The slot goes back with the CLOSE sent, as sftp_close_handle does.
        channel->open_handles.fetch_sub(1);
    };
    channel->send_chained({{sftp_type::Open, open.take(), std::move(opened)}});
    SftpReply reply = sftp_wait(answer);
    if (!state->opened) {
        return open_error(opened_handle(std::move(reply)).error());
    }
    return RemoteReaderPtr(std::make_unique<SftpFileReader>(std::move(session), std::move(reply)));
}

constexpr int kMostLinks = 40;
constexpr std::uint32_t kAttrUidGid = 0x2, kAttrPermissions = 0x4;

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

RemoteHandle temp_handle(const RemoteHandle& file, const std::string& temp) {
    RemoteHandle h = file;
    h.path = temp;
    return h;
}

// The file an upload replaces: at the end of the links the path runs
// through (as an open with truncate would write), with its attributes when
// it exists.
struct UploadTarget {
    std::string path;
    std::optional<SftpAttributes> existing;
};

SftpResult<UploadTarget> upload_target(SftpSession& session, std::string path) {
    for (int links = 0; links <= kMostLinks; ++links) {
        SftpWriter body;
        body.string(path);
        auto reply = sftp_expect(session.channel().call(sftp_type::Lstat, body.bytes()), sftp_type::Attrs);
        if (!reply) {
            if (reply.error().kind == SftpError::Kind::Status && reply.error().code == sftp_status::NoSuchFile) {
                return UploadTarget{std::move(path), std::nullopt};
            }
            return reply.error();
        }
        SftpReader r(reply->body);
        auto attributes = r.attributes();
        if (!attributes) return SftpError::unexpected_packet();
        if (!attributes->is_link()) return UploadTarget{std::move(path), *attributes};
        auto names = sftp_expect(session.channel().call(sftp_type::Readlink, body.bytes()), sftp_type::Name);
        if (!names) return names.error();
        auto read = sftp_read_names(names->body);
        if (!read || read->empty() || read->front().name.empty()) return SftpError::unexpected_packet();
        const std::string& link = read->front().name;
        if (link.front() == '/') {
            path = link;
        } else {
            const std::string folder = parent_of(path);
            path = folder == "/" ? "/" + link : folder + "/" + link;
        }
    }
    return SftpError::status(sftp_status::Failure, "Too many levels of symbolic links");
}


// A file that fits in one WRITE, uploaded as one chain on the connection's
// own thread: the OPEN's answer sends the WRITE, the owner and mode of a
// replaced file and the CLOSE; their answers, when all are good, send the
// RENAME onto a free name. Only the last answer wakes the uploading thread.
// A writer that gave up (a Cancel) leaves the chain to end by itself: what
// it made on the server it removes again, unless its rename was sent.
struct WholeUpload {
    enum Stage : int { Open, Written, Renamed };
    std::shared_ptr<SftpChannel> channel;
    RemoteHandle temp;  // the temporary file
    std::string target;
    std::string data;
    std::vector<std::string> attributes;  // FSETSTAT bodies after the handle
    bool rename = false;  // onto a free name: a RENAME that never replaces
    std::unique_ptr<UploadTempInUse> in_use;
    // The writer's side: the chain's last answer, stored before `answered`
    // is set, and the gate of the thread that waits for it.
    std::optional<SftpReply> answer;
    std::atomic<bool> answered{false};
    std::shared_ptr<SftpAnswerGate> gate;
    std::atomic<int> stage{Open};
    // Who ends the upload: the writer, once the chain delivered its last
    // answer, or the chain itself, once the writer gave up. Decided once,
    // so that a Cancel coming as the last answer does neither both nor none.
    enum Owner : int { Undecided, Writer, Chain };
    std::atomic<int> owner{Undecided};
    int unanswered = 0;
    std::optional<SftpReply> write_failed, close_answer;

    bool given_up() const { return owner.load() == Chain; }
    // The writer's side: true when it gave up before the chain delivered.
    bool give_up() {
        int undecided = Undecided;
        return owner.compare_exchange_strong(undecided, Chain);
    }
    // The last step of the chain: the writer takes over from here, or, when
    // it gave up, the temporary file goes unless it was renamed into place.
    void deliver(const std::shared_ptr<WholeUpload>& self, Stage reached, SftpReply reply) {
        int undecided = Undecided;
        if (owner.compare_exchange_strong(undecided, Writer)) {
            stage = reached;
            answer = std::move(reply);
            answered.store(true, std::memory_order_release);
            gate->done();
            return;
        }
        gate->done();
        const bool in_place = reached == Renamed && sftp_expect_ok(std::move(reply));
        if (reached == Open || in_place) {
            in_use.reset();
            return;
        }
        remove_temp(self);
    }
    // After a Cancel: the temporary file goes, or is noted for the next sweep.
    void remove_temp(const std::shared_ptr<WholeUpload>& self) {
        SftpWriter body;
        body.string(temp.path);
        channel->send_chained({{sftp_type::Remove, body.take(), [self](SftpReply reply) {
                                    if (!sftp_expect_ok(std::move(reply))) upload_temp_left_behind(self->temp);
                                    self->in_use.reset();
                                }}});
    }
};

void whole_upload_closed(const std::shared_ptr<WholeUpload>& up) {
    if (up->write_failed || !up->close_answer || !sftp_expect_ok(*up->close_answer)) {
        return up->deliver(up, WholeUpload::Written,
                           up->write_failed ? std::move(*up->write_failed) : std::move(*up->close_answer));
    }
    if (!up->rename || up->given_up()) return up->deliver(up, WholeUpload::Written, std::move(*up->close_answer));
    SftpWriter names;
    names.string(up->temp.path).string(up->target);
    up->channel->send_chained({{sftp_type::Rename, names.take(), [up](SftpReply reply) {
                                    up->deliver(up, WholeUpload::Renamed, std::move(reply));
                                }}});
}

void whole_upload_opened(const std::shared_ptr<WholeUpload>& up, SftpReply reply) {
    auto handle = opened_handle(reply);
    if (!handle) {
        up->channel->open_handles.fetch_sub(1);
        return up->deliver(up, WholeUpload::Open, std::move(reply));
    }
    std::vector<SftpChannel::Chained> requests;
    const bool abandoned = up->given_up();
    if (!abandoned && !up->data.empty()) {
        SftpWriter write;
        write.string(*handle).u64(0).string(up->data);
        ++up->unanswered;
        requests.push_back({sftp_type::Write, write.take(), [up](SftpReply answer) {
                                if (!sftp_expect_ok(answer) && !up->write_failed) up->write_failed = std::move(answer);
                                if (--up->unanswered == 0) whole_upload_closed(up);
                            }});
    }
    if (!abandoned) {
        for (const std::string& attributes : up->attributes) {
            SftpWriter set;
            set.string(*handle);
            // Best effort, as for a file written in parts.
            requests.push_back({sftp_type::Fsetstat, set.take() + attributes, {}});
        }
    }
    SftpWriter close;
    close.string(*handle);
    ++up->unanswered;
    requests.push_back({sftp_type::Close, close.take(), [up](SftpReply answer) {
                            up->close_answer = std::move(answer);
                            if (--up->unanswered == 0) whole_upload_closed(up);
                        }});
    if (abandoned) up->write_failed = SftpReply(SftpError::interrupted());
    up->channel->send_chained(std::move(requests));
    // The slot goes back with the CLOSE sent, as sftp_close_handle does.
    up->channel->open_handles.fetch_sub(1);
}

class SftpFileWriter final : public RemoteWriter {
public:
    SftpFileWriter(RemoteHandle file, SftpSessionPtr session, UploadTarget target, std::string temp, std::string handle,
                   bool target_free)
        : file_(std::move(file)),
          session_(std::move(session)),
          target_(std::move(target.path)),
          existing_(std::move(target.existing)),
          temp_(std::move(temp)),
          handle_(std::move(handle)),
          target_free_(target_free),
          opened_(!handle_.empty()),
          handle_open_(opened_),
          in_use_(std::make_unique<UploadTempInUse>(temp_handle(file_, temp_))) {}
    ~SftpFileWriter() override {
        if (done_ || !opened_) return;
        const RemoteCleanupWait brief;
        (void)wait_all();
        close_handle();
        remove_temp();
    }

    Result<std::size_t> write(const char* data, std::size_t length) override {
        if (length == 0) return std::size_t{0};
        if (failed_) return *failed_;
        if (!opened_) {
            if (length <= whole_room() - pending_.size()) {
                pending_.append(data, length);
                return length;
            }
            if (Status s = open_now(); !s) {
                failed_ = s.error();
                return *failed_;
            }
        }
        send_held();
        if (unanswered_.size() >= kSftpRequestsInFlight) {
            if (auto s = wait_oldest(); !s) return s.error();
        }
        const std::size_t header = kWriteHeader + handle_.size();
        if (session_->packet_limit <= header) {
            return Error(ErrorKind::InvalidInput, "configured SFTP packet limit is too small for a write");
        }
        std::size_t n = std::min(length, session_->packet_limit - header);
        n = std::min(n, kSftpWriteCeiling > header ? kSftpWriteCeiling - header : std::size_t{1});
        if (session_->limits && session_->limits->max_write_len) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *session_->limits->max_write_len));
        }
        // Held until the next write or the end: the last one leaves with
        // the CLOSE, which for a small file is all of it in one piece.
        SftpWriter body;
        body.string(handle_).u64(offset_).string(std::string_view(data, n));
        held_ = body.take();
        offset_ += n;
        return n;
    }

    Status flush() override {
        if (!opened_) {
            if (Status s = open_now(); !s) return s;
        }
        send_held();
        if (auto s = wait_all(); !s) return s;
        if (!session_->extensions.fsync) return {};
        SftpWriter body;
        body.string("fsync@openssh.com").string(handle_);
        auto synced = sftp_expect_ok(session_->channel().call(sftp_type::Extended, body.bytes()));
        if (!synced) return stream_error(synced.error());
        return {};
    }

    // The attributes and the CLOSE go right behind the last WRITE (the
    // server takes the requests of one handle in order), and all their
    // answers are awaited together: one round trip, not one each. Only when
    // every answer was good does the rename follow.
    Status finish() override {
        if (!opened_) {
            auto up = start_whole();
            if (!up) return std::move(up).take_error();
            return end_whole(*up);
        }
        done_ = true;
        std::vector<SftpChannel::Request> requests;
        if (held_ && !failed_) requests.push_back({sftp_type::Write, std::move(*held_)});
        held_.reset();
        const bool write_sent = !requests.empty();
        if (!failed_) add_attributes(requests);
        const std::size_t attribute_count = requests.size() - (write_sent ? 1 : 0);
        SftpWriter body;
        body.string(handle_);
        requests.push_back({sftp_type::Close, body.take()});
        std::vector<SftpFuture> sent = session_->channel().send_together(std::move(requests));
        if (write_sent) unanswered_.push_back(std::move(sent.front()));
        std::deque<SftpFuture> attributes;
        for (std::size_t i = 0; i < attribute_count; ++i) attributes.push_back(std::move(sent[(write_sent ? 1 : 0) + i]));
        SftpFuture closed = std::move(sent.back());
        // The slot is given back with the request, as sftp_close_handle does.
        session_->give_back_handle();
        handle_open_ = false;
        Status written = wait_all();
        for (auto& answer : attributes) (void)sftp_wait(answer);  // best effort, as before
        auto close_answer = sftp_expect_ok(sftp_wait(closed));
        if (written && !close_answer) written = stream_error(close_answer.error());
        if (written) written = replace_target();
        if (!written) remove_temp();
        return written;
    }

    // A file that fits in one WRITE goes as one chain, and only the wait for
    // its last answer is left to the ending.
    std::function<Status()> finish_later() override {
        if (opened_) return RemoteWriter::finish_later();
        auto up = start_whole();
        if (!up) {
            Status failed = std::move(up).take_error();
            return [failed] { return failed; };
        }
        return [this, up = std::move(up).value()] { return end_whole(up); };
    }

private:
    // The most a file may hold to go in one WRITE, whatever handle the
    // server gives (at most 256 bytes).
    std::size_t whole_room() const {
        const std::size_t header = kWriteHeader + 256;
        if (session_->packet_limit <= header || kSftpWriteCeiling <= header) return 0;
        std::size_t room = std::min(session_->packet_limit, kSftpWriteCeiling) - header;
        if (session_->limits && session_->limits->max_write_len) {
            room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *session_->limits->max_write_len));
        }
        return room;
    }
    // A file larger than one WRITE is opened once that shows, and written
    // as it comes.
    Status open_now() {
        auto handle = open_file(*session_, temp_, sftp_open::Write | sftp_open::Creat | sftp_open::Excl);
        if (!handle) return open_error(handle.error());
        handle_ = std::move(handle).value();
        opened_ = handle_open_ = true;
        if (!pending_.empty()) {
            SftpWriter body;
            body.string(handle_).u64(0).string(pending_);
            held_ = body.take();
            offset_ = pending_.size();
            pending_.clear();
        }
        return {};
    }
    // Sends the whole upload's chain.
    Result<std::shared_ptr<WholeUpload>> start_whole() {
        done_ = true;
        if (auto room = session_->take_handle("handle limit reached"); !room) return open_error(room.error());
        auto up = std::make_shared<WholeUpload>();
        up->channel = session_->shared_channel();
        up->temp = temp_handle(file_, temp_);
        up->target = target_;
        up->data = std::move(pending_);
        up->attributes = attribute_changes();
        up->rename = target_free_;
        up->in_use = std::move(in_use_);
        up->gate = SftpAnswerGate::of_this_thread();
        SftpWriter open;
        open.string(temp_).u32(sftp_open::Write | sftp_open::Creat | sftp_open::Excl).empty_attributes();
        up->channel->send_chained(
            {{sftp_type::Open, open.take(), [up](SftpReply reply) { whole_upload_opened(up, std::move(reply)); }}});
        return up;
    }
    // Waits for the chain's last answer and does what is left.
    Status end_whole(const std::shared_ptr<WholeUpload>& up) {
        if (!up->gate->wait(up->answered, true)) {
            if (up->give_up()) return stream_error(SftpError::interrupted());
            // The chain's last answer came as the Cancel did: it is the
            // writer's to finish, and it is stored at once.
            (void)up->gate->wait(up->answered, false);
        }
        SftpReply reply = std::move(*up->answer);
        // The temporary file stays marked as in use until the writer is done with it.
        in_use_ = std::move(up->in_use);
        switch (up->stage.load()) {
            case WholeUpload::Open: {
                return open_error(opened_handle(std::move(reply)).error());
            }
            case WholeUpload::Written: {
                auto closed = sftp_expect_ok(std::move(reply));
                Status written = closed ? replace_target() : Status(stream_error(closed.error()));
                if (!written) remove_temp();
                return written;
            }
            default: {
                Status written = renamed_onto_free(sftp_expect_ok(std::move(reply)));
                if (!written) remove_temp();
                return written;
            }
        }
    }
    void send_held() {
        if (!held_) return;
        unanswered_.push_back(session_->channel().send(sftp_type::Write, *held_));
        held_.reset();
    }
    Status wait_oldest() {
        auto reply = sftp_wait(unanswered_.front());
        unanswered_.pop_front();
        auto ok = sftp_expect_ok(std::move(reply));
        if (!ok && !failed_) failed_ = stream_error(ok.error());
        if (failed_) return *failed_;
        return {};
    }
    Status wait_all() {
        while (!unanswered_.empty()) (void)wait_oldest();
        if (failed_) return *failed_;
        return {};
    }
    void close_handle() {
        if (handle_open_) (void)sftp_close_handle(*session_, handle_);
        handle_open_ = false;
    }
    // A file that cannot be removed now (the connection broke) is left to
    // the next sweep of its folder.
    void remove_temp() {
        SftpWriter body;
        body.string(temp_);
        if (sftp_expect_ok(session_->channel().call(sftp_type::Remove, body.bytes()))) return;
        RemoteHandle temp = file_;
        temp.path = temp_;
        upload_temp_left_behind(temp);
    }
    // The replaced file's owner (where the server lets us) and mode; the
    // owner first, since changing it may clear set-id bits.
    void add_attributes(std::vector<SftpChannel::Request>& requests) const {
        for (const std::string& change : attribute_changes()) {
            SftpWriter set;
            set.string(handle_);
            requests.push_back({sftp_type::Fsetstat, set.take() + change});
        }
    }
    // What follows the handle in each FSETSTAT.
    std::vector<std::string> attribute_changes() const {
        std::vector<std::string> changes;
        if (!existing_) return changes;
        if (existing_->uid && existing_->gid) {
            SftpWriter owner;
            owner.u32(kAttrUidGid).u32(*existing_->uid).u32(*existing_->gid);
            changes.push_back(owner.take());
        }
        if (existing_->permissions) {
            SftpWriter mode;
            mode.u32(kAttrPermissions).u32(*existing_->permissions & 07777u);
            changes.push_back(mode.take());
        }
        return changes;
    }
    Status rename_path(const std::string& from, const std::string& to) {
        SftpWriter names;
        names.string(from).string(to);
        auto done = sftp_expect_ok(session_->channel().call(sftp_type::Rename, names.bytes()));
        if (!done) return sftp_error_to_io(done.error());
        return {};
    }
    Status remove_path(const std::string& path) {
        SftpWriter name;
        name.string(path);
        auto done = sftp_expect_ok(session_->channel().call(sftp_type::Remove, name.bytes()));
        if (!done) return sftp_error_to_io(done.error());
        return {};
    }
    // A plain RENAME refuses a name that is taken: a file someone put there
    // since the listing stays theirs.
    Status renamed_onto_free(const SftpResult<bool>& renamed) {
        if (renamed) return {};
        SftpWriter target;
        target.string(target_);
        if (sftp_expect(session_->channel().call(sftp_type::Lstat, target.bytes()), sftp_type::Attrs)) {
            return Error(ErrorKind::AlreadyExists, msg("“{}” already exists", name_of(target_)));
        }
        return sftp_error_to_io(renamed.error());
    }
    Status replace_target() {
        SftpWriter body;
        body.string(temp_).string(target_);
        if (target_free_) return renamed_onto_free(sftp_expect_ok(session_->channel().call(sftp_type::Rename, body.bytes())));
        if (session_->extensions.posix_rename) {
            SftpWriter ext;
            ext.string("posix-rename@openssh.com").string(temp_).string(target_);
            if (sftp_expect_ok(session_->channel().call(sftp_type::Extended, ext.bytes()))) return {};
        }
        // A plain RENAME refuses an existing target, and a server may refuse
        // renames altogether: the old file goes only once it was renamed
        // aside, so that the new one can take its name.
        auto renamed = sftp_expect_ok(session_->channel().call(sftp_type::Rename, body.bytes()));
        if (renamed) return {};
        if (!existing_) return sftp_error_to_io(renamed.error());
        const ReplaceSteps steps{
            [this](const std::string& from, const std::string& to) { return rename_path(from, to); },
            [this](const std::string& path) { return remove_path(path); }};
        return upload_replace_aside(temp_, target_, steps);
    }

    RemoteHandle file_;
    SftpSessionPtr session_;
    std::string target_;
    std::optional<SftpAttributes> existing_;
    std::string temp_, handle_;
    bool target_free_;
    bool opened_;  // else the file is not made yet: what it holds waits in pending_
    bool handle_open_;
    bool done_ = false;
    std::string pending_;
    std::uint64_t offset_ = 0;
    std::deque<SftpFuture> unanswered_;
    std::optional<std::string> held_;  // the last WRITE, not sent yet
    std::optional<Error> failed_;
    std::unique_ptr<UploadTempInUse> in_use_;  // goes with a chain that outlives the writer
};

SftpSessionPtr shared_session(const RemoteHandle& handle) {
    return std::static_pointer_cast<SftpSession>(handle.session);
}

}  // namespace

std::string sftp_upload_temp_path(std::string_view path, std::string_view tag) {
    const auto slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string temp(folder);
    temp += '/';
    temp += upload_temp_name(name, tag);
    return temp;
}

Result<RemoteReaderPtr> sftp_open_reader(const RemoteHandle& file, std::optional<std::uint64_t> listed_size) {
    SftpSessionPtr session = shared_session(file);
    if (read_in_one(*session, listed_size)) return read_whole(std::move(session), file.path);
    auto handle = open_file(*session, file.path, sftp_open::Read);
    if (!handle) return open_error(handle.error());
    return RemoteReaderPtr(
        std::make_unique<SftpFileReader>(std::move(session), std::move(handle).value(), listed_size));
}

namespace {

Result<RemoteWriterPtr> open_writer(const RemoteHandle& file, UploadTarget target, bool target_free) {
    SftpSessionPtr session = shared_session(file);
    const std::string temp = sftp_upload_temp_path(target.path, upload_temp_tag());
    // The file is made once its first bytes show whether it fits in one WRITE.
    return RemoteWriterPtr(
        std::make_unique<SftpFileWriter>(file, std::move(session), std::move(target), temp, std::string(), target_free));
}

}  // namespace

Result<RemoteWriterPtr> sftp_open_writer(const RemoteHandle& file) {
    // A target whose state cannot be learned is not written.
    auto target = upload_target(sftp_session_of(file), file.path);
    if (!target) return sftp_error_to_io(target.error());
    return open_writer(file, std::move(target).value(), false);
}

Result<RemoteWriterPtr> sftp_open_new_writer(const RemoteHandle& file) {
    return open_writer(file, UploadTarget{file.path, std::nullopt}, true);
}

}  // namespace varnwick
