#include "infra/smb/smb_remote_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote/cleanup_wait.hpp"
#include "infra/remote/upload_temp.hpp"
#include "infra/smb/smb_fs.hpp"
#include "infra/smb/smb_write_ahead.hpp"

namespace varnwick {
namespace {

RemoteEntryInfo remote_info_of(const EntryInfo& info) {
    RemoteEntryInfo out;
    out.size = info.size;
    out.modified = info.modified;
    out.accessed = info.accessed;
    out.is_dir = info.is_dir;
    return out;
}

std::string_view name_of(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// A file that grows past this is written with writes in flight side by
// side, in blocks of the size below.
constexpr std::uint64_t kWriteAheadFrom = 4u << 20;
constexpr std::size_t kWriteAheadBlock = 1u << 20;

// The upload's stream: a new hidden file beside the target, renamed over the
// target only once every byte was written and the file closed. Whatever
// fails, only the hidden file is removed: the target's name is never ours to
// clear.
class SmbFileWriter final : public RemoteWriter {
public:
    SmbFileWriter(SmbFilePtr file, RemoteHandle temp_handle, std::string target, std::string temp,
                  bool target_free)
        : file_(std::move(file)),
          temp_handle_(std::move(temp_handle)),
          target_(std::move(target)),
          temp_(std::move(temp)),
          target_free_(target_free),
          in_use_(temp_handle_) {}
    ~SmbFileWriter() override {
        if (done_) return;
        const RemoteCleanupWait brief;
        ahead_.reset();
        (void)file_->close();
        remove_temp();
    }

    Result<std::size_t> write(const char* data, std::size_t length) override {
        if (failed_) return *failed_;
        if (ahead_) {
            // Bytes read into room() are in place already.
            const std::span<char> free = pending_room();
            const std::size_t taken = std::min(length, free.size());
            if (data != free.data()) std::memcpy(free.data(), data, taken);
            filled_ += taken;
            if (filled_ == pending_.size()) {
                if (Status handed = hand_over(); !handed) return std::move(handed).take_error();
            }
            return taken;
        }
        if (Status written = file_->write(data, length); !written) {
            failed_ = written.error();
            return std::move(written).take_error();
        }
        written_ += length;
        if (!tried_ahead_ && written_ >= kWriteAheadFrom) {
            tried_ahead_ = true;
            ahead_.emplace(temp_);
            if (!ahead_->started()) ahead_.reset();
        }
        return length;
    }
    std::span<char> room() override {
        if (!ahead_ || failed_) return {};
        return pending_room();
    }
    Status flush() override {
        if (failed_) return *failed_;
        return {};
    }
    Status finish() override {
        done_ = true;
        if (ahead_ && !failed_) {
            Status written = filled_ == 0 ? Status() : hand_over();
            if (written) written = ahead_->finish();
            if (!written) failed_ = written.error();
        }
        ahead_.reset();
        Status outcome = failed_ ? Status(*failed_) : Status();
        Status closed = file_->close();
        if (outcome && !closed) outcome = std::move(closed);
        if (outcome && target_free_) outcome = still_free();
        if (outcome) outcome = smb_rename(temp_, target_);
        if (!outcome) remove_temp();
        return outcome;
    }

private:
    // The block gathered so far goes to the helpers.
    Status hand_over() {
        Status handed = ahead_->add(written_, std::move(pending_), filled_);
        pending_ = ahead_->spare_block();
        written_ += filled_;
        filled_ = 0;
        if (!handed) failed_ = handed.error();
        return handed;
    }

    // What is left of the block being gathered, made once per buffer.
    std::span<char> pending_room() {
        if (pending_.size() < kWriteAheadBlock) pending_.resize(kWriteAheadBlock);
        return std::span<char>(pending_).subspan(filled_);
    }

    // The SMB client's rename replaces whatever has the target's name, so a
    // name seen free when the upload began is looked at once more right
    // before it is taken: a file someone put there meanwhile stays theirs.
    Status still_free() const {
        auto taken = smb_file_id(target_);
        if (taken) {
            const std::string name = target_.substr(target_.rfind('\\') + 1);
            return Error(ErrorKind::AlreadyExists, msg("“{}” already exists", name));
        }
        if (taken.error().kind == ErrorKind::NotFound) return {};
        return std::move(taken).take_error();
    }

    // A file that cannot be removed now (the connection broke) is left to
    // the next sweep of its folder.
    void remove_temp() {
        if (!smb_unlink(temp_)) upload_temp_left_behind(temp_handle_);
    }

    SmbFilePtr file_;
    RemoteHandle temp_handle_;
    std::string target_, temp_;
    bool target_free_;
    std::optional<Error> failed_;
    bool done_ = false;
    std::uint64_t written_ = 0;  // bytes written or handed to the helpers
    bool tried_ahead_ = false;
    std::optional<SmbWriteAhead> ahead_;
    platform::IoBuffer pending_;  // the next block for the helpers
    std::size_t filled_ = 0;      // of pending_
    UploadTempInUse in_use_;
};

// A server answers a read of a file with fewer bytes than asked only at the
// file's end, so the read after a short one is known to give nothing: asking
// anyway costs a round trip for every file.
//
// The SMB client splits one large read into several requests in flight,
// while reads of the caller's size go one request at a time: a file that
// fills the first read whole is read on in large blocks.
class SmbFileReader final : public RemoteReader {
public:
    explicit SmbFileReader(SmbFilePtr file) : file_(std::move(file)) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override {
        if (length == 0) return std::size_t{0};
        if (block_.empty()) {
            if (at_end_) return std::size_t{0};
            auto n = file_->read(buffer, length);
            if (n && *n < length) at_end_ = true;
            if (n && *n == length && length >= kLargeFileFirstRead) block_.resize(kSmbReadBlock);
            return n;
        }
        if (used_ == filled_) {
            if (at_end_) return std::size_t{0};
            if (length >= block_.size()) {
                auto n = file_->read(buffer, block_.size());
                if (n && *n < block_.size()) at_end_ = true;
                return n;
            }
            auto n = file_->read(block_.data(), block_.size());
            if (!n) return n;
            if (*n < block_.size()) at_end_ = true;
            filled_ = *n;
            used_ = 0;
            if (filled_ == 0) return std::size_t{0};
        }
        const std::size_t taken = std::min(length, filled_ - used_);
        std::memcpy(buffer, block_.data() + used_, taken);
        used_ += taken;
        return taken;
    }

private:
    static constexpr std::size_t kLargeFileFirstRead = 128u << 10;

    SmbFilePtr file_;
    bool at_end_ = false;
    std::vector<char> block_;  // empty until the file shows itself large
    std::size_t filled_ = 0, used_ = 0;
};

Result<RemoteWriterPtr> open_smb_writer(const RemoteHandle& file, bool target_free) {
    const std::string target = smb_handle_unc(file);
    const std::string_view name = name_of(file.path);
    const std::string folder = target.substr(0, target.size() - name.size());
    RemoteHandle parent = file;
    parent.path = file.path.substr(0, file.path.size() - name.size() - 1);
    // A share marks a file read-only so that it is not overwritten: such a
    // file is never replaced without a word.
    if (!target_free) {
        auto mode = smb_mode(target);
        if (mode && (*mode & 0222) == 0) {
            return Error(ErrorKind::PermissionDenied, msg("“{}” is read-only; it was not replaced", name));
        }
        if (!mode && mode.error().kind != ErrorKind::NotFound) return std::move(mode).take_error();
    }
    const std::string temp_name = upload_temp_name(name, upload_temp_tag());
    RemoteHandle temp_handle = remote_child(parent, temp_name);
    const std::string temp = folder + temp_name;
    auto opened = smb_open_file(temp, true);
    if (!opened) return std::move(opened).take_error();
    return RemoteWriterPtr(
        std::make_unique<SmbFileWriter>(std::move(opened).value(), std::move(temp_handle), target, temp, target_free));
}

class SmbRemoteClient final : public RemoteClient {
public:
    Result<RemoteHandle> open(const RemoteServer& server, const std::string& path) const override {
        return RemoteHandle{RemoteKind::Smb, server, path, nullptr};
    }
    // SMB keeps no session of ours to be connected or disconnected.
    bool is_connected(const RemoteServer&) const override { return false; }

    Result<RemoteListing> list(const RemoteHandle& folder, const CancelFlag& cancel) const override {
        if (cancel.is_cancelled()) return cancelled_error();
        auto items = smb_list_dir(smb_handle_unc(folder));
        if (!items) return std::move(items).take_error();
        RemoteListing listing;
        for (auto& item : items.value()) listing.entries.push_back({std::move(item.name), remote_info_of(item.info)});
        return listing;
    }

    RemoteMetadata metadata(const RemoteHandle& item) const override {
        auto info = smb_stat(smb_handle_unc(item));
        if (!info) {
            if (info.error().kind == ErrorKind::NotFound) return std::optional<RemoteEntryInfo>();
            return std::move(info).take_error();
        }
        return std::optional<RemoteEntryInfo>(remote_info_of(info.value()));
    }

    // The SMB client replaces an existing target; a rename must not, unless
    // the target is the item itself under another case of its name.
    Status rename(const RemoteHandle& from, const RemoteHandle& to) const override {
        const std::string source = smb_handle_unc(from), target = smb_handle_unc(to);
        if (auto existing = smb_file_id(target)) {
            auto moving = smb_file_id(source);
            if (!moving) return std::move(moving).take_error();
            if (!(*existing == *moving)) return Error(ErrorKind::AlreadyExists, std::string(name_of(to.path)));
        } else if (existing.error().kind != ErrorKind::NotFound) {
            return std::move(existing).take_error();
        }
        return smb_rename(source, target);
    }
    Status remove_dir(const RemoteHandle& folder) const override { return smb_rmdir(smb_handle_unc(folder)); }
    Status remove_file(const RemoteHandle& file) const override { return smb_unlink(smb_handle_unc(file)); }
    Status make_dir(const RemoteHandle& folder) const override { return smb_mkdir(smb_handle_unc(folder)); }

    Result<RemoteReaderPtr> open_reader(const RemoteHandle& file) const override {
        auto opened = smb_open_file(smb_handle_unc(file), false);
        if (!opened) return std::move(opened).take_error();
        return RemoteReaderPtr(std::make_unique<SmbFileReader>(std::move(opened).value()));
    }

    Result<RemoteWriterPtr> open_writer(const RemoteHandle& file) const override {
        return open_smb_writer(file, false);
    }

    std::optional<VolumeSpace> free_space(const RemoteHandle& folder) const override {
        auto space = smb_space(smb_handle_unc(folder));
        if (!space) return std::nullopt;
        return VolumeSpace{space->total, space->free};
    }
};

}  // namespace

Result<RemoteWriterPtr> smb_open_new_writer(const RemoteHandle& file) { return open_smb_writer(file, true); }

const RemoteClient& smb_remote_client() {
    static const SmbRemoteClient client;
    return client;
}

Result<RemoteHandle> smb_open_handle(std::string_view unc) {
    const ParsedPath parsed = parse_path(unc);
    // A name below the share that is not text is refused by the call that
    // uses it, saying that SMB cannot carry it.
    const bool share_path = !parsed.posix && parsed.prefix == PathPrefixKind::Unc && !parsed.server.empty() &&
                            !parsed.share.empty() && is_valid_utf8(parsed.server) && is_valid_utf8(parsed.share);
    if (!share_path) return Error(ErrorKind::InvalidInput, to_valid_utf8(unc));
    std::string path = "/" + std::string(parsed.share);
    for (const auto& component : parsed.components) {
        if (component.text == "..") return Error(ErrorKind::InvalidInput, std::string(unc));
        path += '/';
        path += component.text;
    }
    RemoteServer server{"", ascii_lower(parsed.server), 0, RemoteProtocol::Smb};
    return smb_remote_client().open(server, path);
}

std::string smb_handle_unc(const RemoteHandle& handle) {
    std::string unc = "\\\\" + handle.server.host;
    for (const char c : handle.path) unc += c == '/' ? '\\' : c;
    return unc;
}


}  // namespace varnwick
