/*
 * Reads and writes device files as streams. A reader is bound to an object id and a size when it
 * is opened; it asks the device for parts by offset or, where parts are not supported, fetches the
 * whole file into a ScratchFolder and reads that copy. A writer only fills a local staged file,
 * and nothing is sent until finish hands that file to mtp_upload.
 */
#include "infra/mtp/mtp_streams.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "domain/message.hpp"
#include "infra/download_copies.hpp"
#include "infra/mtp/mtp_devices.hpp"
#include "infra/mtp/mtp_items.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// The most one request asks of the device (its length field has 32 bits).
constexpr std::size_t kMaxPart = std::numeric_limits<std::uint32_t>::max();

// A private folder for one staged or fetched file, removed with it.
class ScratchFolder {
public:
    static Result<ScratchFolder> make() {
        const std::string base = download_base_folder();
        if (auto made = platform::make_dirs(base, 0700); !made) return std::move(made).take_error();
        auto folder = platform::make_temp_dir(platform::join_path(base, "varnwick-mtp-"));
        if (!folder) return std::move(folder).take_error();
        ScratchFolder s;
        s.folder_ = std::move(folder).value();
        return s;
    }
    ScratchFolder() = default;
    // The source is left with an empty path, which clear takes as nothing to remove, so just one
    // object removes the folder.
    ScratchFolder(ScratchFolder&& o) noexcept : folder_(std::exchange(o.folder_, {})) {}
    ScratchFolder& operator=(ScratchFolder&& o) noexcept {
        if (this != &o) {
            clear();
            folder_ = std::exchange(o.folder_, {});
        }
        return *this;
    }
    ~ScratchFolder() { clear(); }

    std::string file() const { return platform::join_path(folder_, "content"); }

private:
    void clear() {
        if (folder_.empty()) return;
        (void)platform::remove_file(file());
        (void)platform::remove_dir(folder_);
        folder_.clear();
    }
    std::string folder_;
};

// Fixes the kind to Other, so that an errno from the local copy, such as ENOENT, is not taken by
// its kind for an answer about the device file.
Error io_error(int code) {
    Error e = platform::error_from_errno(code);
    e.kind = ErrorKind::Other;
    return e;
}

class MtpReader final : public RemoteReader {
public:
    MtpReader(MtpDevice device, MtpFileRef file) : device_(std::move(device)), file_(file) {}

    Result<std::size_t> read(char* buffer, std::size_t length) override {
        if (length == 0 || offset_ >= file_.size) return std::size_t{0};
        // Cut to what is left: with a size of 10 and an offset of 8, a request for 4 becomes 2. A
        // request thus never runs past the size the device told.
        length = static_cast<std::size_t>(std::min<std::uint64_t>({length, kMaxPart, file_.size - offset_}));
        if (!fetched_.fd.valid() && reads_parts_) {
            auto got = mtp_run<std::size_t>(device_, [&](MtpConnection& c) -> Result<std::size_t> {
                if (!c.reads_parts()) return Error(ErrorKind::Unsupported, std::string());
                return c.read_part(file_.ref.object, offset_, buffer, length);
            });
            if (got) return advance(got.value());
            // Only Unsupported leads to the whole-file fetch; other errors go to the caller.
            // reads_parts_ then stays false, so later reads do not ask again, and offset_ is kept,
            // so the copy is read on from the same place.
            if (got.error().kind != ErrorKind::Unsupported) return got;
            reads_parts_ = false;
        }
        if (!fetched_.fd.valid()) {
            if (auto f = fetch(); !f) return std::move(f).take_error();
        }
        ssize_t n;
        do {
            // Reads at offset_ rather than at the descriptor's own position, so both ways of
            // reading share one offset.
            n = ::pread(fetched_.fd.get(), buffer, length, static_cast<off_t>(offset_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return io_error(errno);
        return advance(static_cast<std::size_t>(n));
    }

private:
    // A device that ends before the size it told is a failure, not the end.
    Result<std::size_t> advance(std::size_t n) {
        // read has already dealt with an empty request and with the end of the file, so zero bytes
        // here mean that data is missing.
        if (n == 0) return Error(ErrorKind::UnexpectedEof, msg("The device ended the file early"));
        offset_ += n;
        return n;
    }

    Status fetch() {
        auto scratch = ScratchFolder::make();
        if (!scratch) return std::move(scratch).take_error();
        const std::string path = scratch->file();
        auto got = mtp_run<void>(device_, [&](MtpConnection& c) { return c.fetch_file(file_.ref.object, path); });
        if (!got) return got;
        auto fd = platform::open_regular_for_read(path, std::nullopt);
        if (!fd) return std::move(fd).take_error();
        // Stored only once the copy is complete and open. After an earlier failure the local
        // `scratch` removes its folder, and fd stays invalid, so the next read fetches again.
        fetched_.folder = std::move(scratch).value();
        fetched_.fd = std::move(fd).value();
        return {};
    }

    MtpDevice device_;
    MtpFileRef file_;
    std::uint64_t offset_ = 0;
    bool reads_parts_ = true;
    struct {
        ScratchFolder folder;  // declared first: the file closes before its folder goes
        platform::Fd fd;
    } fetched_;
};

class MtpStagedWriter final : public RemoteWriter {
public:
    MtpStagedWriter(RemoteServer server, std::string folder, std::string name, ScratchFolder scratch, platform::Fd file,
                    bool replace)
        : server_(std::move(server)),
          folder_(std::move(folder)),
          name_(std::move(name)),
          scratch_(std::move(scratch)),
          file_(std::move(file)),
          replace_(replace) {}

    Result<std::size_t> write(const char* data, std::size_t length) override {
        if (!file_.valid()) return Error(ErrorKind::BrokenPipe, std::string());
        // May take less than was offered; the caller has to go on from the returned count.
        length = std::min(length, kMaxStreamChunk);
        if (auto w = platform::write_all(file_.get(), std::string_view(data, length)); !w)
            return std::move(w).take_error();
        return length;
    }
    // Nothing to do: the data goes to the device in one piece, in finish.
    Status flush() override { return {}; }
    Status finish() override {
        if (!file_.valid()) return Error(ErrorKind::BrokenPipe, std::string());
        // Closed before the upload opens the file by its path; if closing fails, nothing is sent.
        if (auto closed = file_.close(); !closed) return closed;
        return mtp_upload(server_, folder_, name_, scratch_.file(), replace_);
    }

private:
    RemoteServer server_;
    std::string folder_;
    std::string name_;
    ScratchFolder scratch_;  // goes with the writer, sent or not
    // Declared after scratch_, so it is destroyed before the folder is removed.
    platform::Fd file_;
    bool replace_;
};

}  // namespace

Result<RemoteReaderPtr> mtp_open_reader(const RemoteHandle& file) {
    auto device = mtp_find_device(file.server);
    if (!device) return std::move(device).take_error();
    // The path is resolved once, here, so a missing file or a folder fails at opening; later reads
    // go by the object id.
    auto ref = mtp_resolve_file(file.server, file.path);
    if (!ref) return std::move(ref).take_error();
    return RemoteReaderPtr(std::make_unique<MtpReader>(std::move(device).value(), ref.value()));
}

Result<RemoteWriterPtr> mtp_open_writer(const RemoteHandle& file, bool replace) {
    const auto slash = file.path.rfind('/');
    // mtp_split_parent would place a path without a slash in the root, so it is refused as invalid
    // before that.
    if (slash == std::string::npos) return Error(ErrorKind::InvalidInput, std::string());
    auto [folder, name] = mtp_split_parent(file.path);
    if (folder == "/") return mtp_device_root_error();
    // Checked early, so that no data is staged for a device that cannot be found. Whether the
    // folder exists and the name is free is decided only in finish, by mtp_upload.
    if (auto device = mtp_find_device(file.server); !device) return std::move(device).take_error();
    auto scratch = ScratchFolder::make();
    if (!scratch) return std::move(scratch).take_error();
    auto staged = platform::create_new_file(scratch->file(), 0600);
    if (!staged) return std::move(staged).take_error();
    return RemoteWriterPtr(std::make_unique<MtpStagedWriter>(file.server, std::move(folder), std::move(name),
                                                             std::move(scratch).value(), std::move(staged).value(),
                                                             replace));
}

Status mtp_create_empty_file(const RemoteHandle& file) {
    // Nothing is written, so the staged file stays at zero bytes; with `replace` false, an item
    // already bearing the name is left alone.
    auto writer = mtp_open_writer(file, false);
    if (!writer) return std::move(writer).take_error();
    return finish_writer(std::move(writer).value());
}

}  // namespace varnwick
