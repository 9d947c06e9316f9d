#include "infra/xfer/xfer_copy.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "core/job.hpp"
#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/download_copies.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/ftp/ftp_operations.hpp"
#include "infra/place_write_check.hpp"
#include "infra/remote/cleanup_wait.hpp"
#include "infra/remote/upload_temp.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/sftp/sftp_file_stream.hpp"
#include "infra/smb/smb_remote_client.hpp"
#include "infra/xfer/xfer_lanes.hpp"
#include "infra/xfer/xfer_target_names.hpp"
#include "infra/xfer/xfer_write_behind.hpp"
#include "infra/zone_mark.hpp"
#include "platform/file_ops.hpp"
#include "platform/io_buffer.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"
#include "platform/tcp_socket.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

Error size_changed_error() {
    return Error(ErrorKind::UnexpectedEof, msg("File size changed during transfer"));
}

Error already_in_folder_error(std::string_view source) {
    return Error(ErrorKind::AlreadyExists, msg("“{}” is already in this folder", xfer_display_name(source)));
}

Error copy_into_itself(std::string_view source) {
    return Error(ErrorKind::InvalidInput, msg("Cannot copy “{}” into itself", xfer_display_name(source)));
}

// A name beside the target that nobody else picks: ".name.varnwick-abc123.tmp".
std::string temporary_name(std::string_view name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string tag;
    for (int i = 0; i < 6; ++i) tag += kLetters[random() % (sizeof kLetters - 1)];
    return fmt::format(".{}.varnwick-{}.tmp", name.substr(0, 200), tag);
}

bool marks_download(const TransferEndpoint& source) {
    if (source.kind == EndpointKind::DiskImageMember) return true;
    if (source.kind != EndpointKind::Remote) return false;
    return source.remote->kind == RemoteKind::Sftp || source.remote->kind == RemoteKind::Ftp;
}

// One buffer per thread serves every file of its jobs: a fresh 256 KiB
// buffer per file (pages mapped, zeroed and handed back each time) cost
// more than the whole transfer of a small file.
platform::IoBuffer& transfer_buffer() {
    thread_local platform::IoBuffer buffer(kXferBufferSize);
    return buffer;
}

// A large SMB file comes in blocks of the reader's size, each read
// straight into this buffer rather than copied over from one of the
// reader's own. Only the thread that copies large files one at a time
// grows one.
platform::IoBuffer& smb_block_buffer() {
    thread_local platform::IoBuffer buffer(kSmbReadBlock);
    return buffer;
}
// The one the next block comes into while the one above is written.
platform::IoBuffer& smb_second_block_buffer() {
    thread_local platform::IoBuffer buffer(kSmbReadBlock);
    return buffer;
}

bool reads_in_blocks(const TransferEndpoint& source, std::uint64_t size) {
    return source.kind == EndpointKind::Remote && source.remote->kind == RemoteKind::Smb && size >= kSmbReadBlock;
}

Status skip_existing(std::uint64_t size, JobProgress& progress) {
    ++progress.skipped;
    if (progress.byte_progress) progress.done += size;
    job_progress_report(progress, false);
    return {};
}

bool is_sftp(const RemoteHandle& handle) { return handle.kind == RemoteKind::Sftp; }

// An SFTP file is read knowing the size its listing or look gave, which
// spares a small file the question whether more follows.
Result<RemoteReaderPtr> open_sized_reader(const TransferEndpoint& source, std::uint64_t size) {
    if (source.kind == EndpointKind::Remote && is_sftp(*source.remote)) return sftp_open_reader(*source.remote, size);
    return xfer_open_reader(source);
}

// A large SMB file: each block is written to the local file while the next
// one comes in, the two buffers taking turns.
Status copy_written_behind(RemoteReader& reader, const ByteSink& sink, std::uint64_t size, JobProgress& progress) {
    XferWriteBehind behind(sink);
    bool second = false;
    const auto next_buffer = [&second]() -> std::span<char> {
        second = !second;
        return second ? smb_second_block_buffer() : smb_block_buffer();
    };
    const ByteSink handed = [&behind](std::string_view bytes) { return behind.put(bytes); };
    Status copied = xfer_copy_stream(reader, handed, next_buffer, size, progress);
    Status written = behind.finish();
    if (!copied) return copied;
    return written;
}

Status copy_file_to_local(const TransferEndpoint& source, const std::string& target, std::uint64_t size, bool overwrite,
                          JobProgress& progress) {
    auto reader = open_sized_reader(source, size);
    if (!reader) return std::move(reader).take_error();
    const bool in_blocks = reads_in_blocks(source, size);
    const bool mark = marks_download(source);
    Status written =
        platform::safe_write(target, platform::SafeWriteOptions::transfer(overwrite), [&](int fd) -> Status {
            const ByteSink sink = [fd](std::string_view bytes) { return platform::write_all(fd, bytes); };
            if (in_blocks) {
                if (Status s = copy_written_behind(**reader, sink, size, progress); !s) return s;
            } else if (Status s = xfer_copy_stream(**reader, sink, transfer_buffer(), size, progress); !s) {
                return s;
            }
            if (mark) return xfer_mark_downloaded(target, fd);
            return {};
        });
    if (!written && !overwrite && written.error().kind == ErrorKind::AlreadyExists) {
        ++progress.skipped;
        return {};
    }
    return written;
}

bool is_smb(const RemoteHandle& handle) { return handle.kind == RemoteKind::Smb; }

// `target_free`: the target was just seen missing. An SFTP or SMB upload then
// takes the name only while it is still free.
Result<RemoteWriterPtr> open_writer(const RemoteHandle& target, bool target_free) {
    if (target_free && is_sftp(target)) return sftp_open_new_writer(target);
    if (target_free && is_smb(target)) return smb_open_new_writer(target);
    return remote_open_writer(target);
}

// The FTP upload lanes of one folder share one transfer connection: a lane
// holds it from the file's STOR to the server's confirmation, and renames
// the file into place on the session's own connection while the next lane
// stores. A server that allows an address only two connections thus takes
// a folder as it takes a single file.
thread_local std::mutex* t_store_gate = nullptr;

class StoreGateScope {
public:
    explicit StoreGateScope(std::mutex* gate) : outer_(t_store_gate) { t_store_gate = gate; }
    ~StoreGateScope() { t_store_gate = outer_; }
    StoreGateScope(const StoreGateScope&) = delete;
    StoreGateScope& operator=(const StoreGateScope&) = delete;

private:
    std::mutex* outer_;
};

// Opens the source and the target's writer and copies every byte; the
// writer comes back unfinished. Where this thread's uploads go one at a
// time (`t_store_gate`), `gate` holds that turn from before the writer opens.
Result<RemoteWriterPtr> upload_bytes(const ReaderOpener& open, const RemoteHandle& target, std::uint64_t size,
                                     JobProgress& progress, bool target_free, std::unique_lock<std::mutex>& gate) {
    auto reader = open();
    if (!reader) return std::move(reader).take_error();
    if (t_store_gate) gate = std::unique_lock(*t_store_gate);
    auto writer = open_writer(target, target_free);
    if (!writer) return std::move(writer).take_error();
    RemoteWriter& w = **writer;
    const ByteSink sink = [&w](std::string_view bytes) { return w.write_all(bytes); };
    const std::span<char> own = transfer_buffer();
    const auto next_buffer = [&w, own] {
        const std::span<char> room = w.room();
        return room.empty() ? own : room;
    };
    if (Status s = xfer_copy_stream(**reader, sink, next_buffer, size, progress); !s) {
        return std::move(s).take_error();
    }
    return writer;
}

Status upload(const ReaderOpener& open, const RemoteHandle& target, std::uint64_t size, JobProgress& progress,
              bool target_free = false) {
    std::unique_lock<std::mutex> gate;
    auto writer = upload_bytes(open, target, size, progress, target_free, gate);
    if (!writer) return std::move(writer).take_error();
    return finish_writer(std::move(writer).value());
}

// The same for a new SFTP file, but for the wait for the server's last
// answers, which the ending returned does.
Result<XferLanes::Ending> upload_new_sftp_later(const ReaderOpener& open, const RemoteHandle& target,
                                               std::uint64_t size, JobProgress& progress) {
    std::unique_lock<std::mutex> gate;
    auto writer = upload_bytes(open, target, size, progress, true, gate);
    if (!writer) return std::move(writer).take_error();
    return finish_writer_later(std::move(writer).value());
}

// Removes what a failed or cancelled upload left; after a Cancel only while
// the server answers at once, else it stays for a later sweep.
void remove_left_over(const RemoteHandle& file) {
    const RemoteCleanupWait brief;
    (void)remote_remove_file(file);
}

// The same for a temporary file: one that cannot be removed now (the
// server died, froze, or did not answer at once after a Cancel) is noted for
// the next sweep of its folder.
void remove_temporary(const RemoteHandle& file) {
    const RemoteCleanupWait brief;
    if (!remote_remove_file(file)) upload_temp_left_behind(file);
}

// A new file written under its own name; what a failed upload left of it
// goes again.
Status upload_new_in_place(const ReaderOpener& source, const RemoteHandle& target, std::uint64_t size,
                           JobProgress& progress) {
    Status s = upload(source, target, size, progress, true);
    // An SFTP or SMB upload writes only its temporary name, which it removes
    // itself: whatever has the target's name belongs to someone else.
    if (!s && !is_sftp(target) && !is_smb(target)) remove_left_over(target);
    return s;
}

bool is_refusal(const Error& e) { return e.kind == ErrorKind::NotFound || e.kind == ErrorKind::PermissionDenied; }

// The servers that refused to rename an upload into place, for this run.
struct RenameRefusals {
    std::mutex mutex;
    std::unordered_set<RemoteServer, RemoteServerHash> servers;
};
RenameRefusals& rename_refusals() {
    static auto* refusals = new RenameRefusals;  // never destroyed: workers may outlive statics
    return *refusals;
}
bool refuses_rename(const RemoteServer& server) {
    std::lock_guard lock(rename_refusals().mutex);
    return rename_refusals().servers.count(server) > 0;
}
void note_refuses_rename(const RemoteServer& server) {
    std::lock_guard lock(rename_refusals().mutex);
    rename_refusals().servers.insert(server);
}

// An FTP server writes STOR in place, so every upload goes to a temporary
// name first and takes the target's name only after the server confirmed it
// whole: a cut transfer never leaves a short file under the real name, and
// an old file stays as it was. A server whose rename will not replace gets
// the old file removed right before the second attempt.
Status upload_through_temporary(const ReaderOpener& source, const RemoteHandle& target, std::uint64_t size,
                                bool target_existed, JobProgress& progress) {
    const std::string name(platform::last_component(target.path));
    RemoteHandle parent = target;
    const std::size_t slash = target.path.rfind('/');
    parent.path = slash == 0 || slash == std::string::npos ? std::string("/") : target.path.substr(0, slash);
    const RemoteHandle temporary = remote_child(parent, temporary_name(name));
    const UploadTempInUse in_use(temporary);
    const std::uint64_t done_before = progress.done;
    if (Status s = upload(source, temporary, size, progress); !s) {
        remove_temporary(temporary);
        return s;
    }
    // A name seen free is taken only while it still is: the server's rename
    // would replace a file someone else stored there meanwhile.
    Status renamed = target_existed ? remote_rename(temporary, target) : ftp_rename_to_free_name(temporary, target);
    if (renamed) return {};
    if (!target_existed) {
        remove_temporary(temporary);
        if (!is_refusal(renamed.error())) return renamed;
        // An upload-only folder lets files be stored but never renamed: a
        // new file can only go there under its own name.
        note_refuses_rename(target.server);
        if (progress.byte_progress) progress.done = done_before;
        return upload_new_in_place(source, target, size, progress);
    }
    // A server whose rename will not replace, or will not rename at all:
    // the old file goes only once it was renamed aside, so that the new
    // one can take its name.
    const auto at = [&target](const std::string& path) {
        RemoteHandle h = target;
        h.path = path;
        return h;
    };
    const ReplaceSteps steps{
        [&](const std::string& from, const std::string& to) { return ftp_rename_to_free_name(at(from), at(to)); },
        [&](const std::string& path) { return remote_remove_file(at(path)); }};
    Status replaced = upload_replace_aside(temporary.path, target.path, steps);
    if (!replaced) remove_temporary(temporary);
    return replaced;
}

}  // namespace

namespace {

Status upload_by_kind(const ReaderOpener& source, const RemoteHandle& target, std::uint64_t size, bool target_existed,
                      JobProgress& progress) {
    if (target.kind == RemoteKind::Ftp && (target_existed || !refuses_rename(target.server))) {
        return upload_through_temporary(source, target, size, target_existed, progress);
    }
    // SFTP, SMB and MTP uploads replace only once complete by themselves
    // (SMB through a hidden name beside the target).
    if (!target_existed) return upload_new_in_place(source, target, size, progress);
    return upload(source, target, size, progress);
}

}  // namespace

namespace {

// What dead uploads left in the folder goes once this one is in: the file
// just written tells the server's time.
void sweep_after_upload(const RemoteHandle& target) {
    if (target.kind == RemoteKind::Mtp || target.path == "/") return;
    RemoteHandle folder = target;
    const std::size_t slash = target.path.rfind('/');
    folder.path = slash == 0 || slash == std::string::npos ? std::string("/") : target.path.substr(0, slash);
    upload_temp_sweep(remote_client_for(folder.kind), folder, platform::last_component(target.path));
}

}  // namespace

Status xfer_upload(const ReaderOpener& source, const RemoteHandle& target, std::uint64_t size, bool target_existed,
                   JobProgress& progress) {
    Status uploaded = upload_by_kind(source, target, size, target_existed, progress);
    if (uploaded) sweep_after_upload(target);
    return uploaded;
}

namespace {

// What is known of a target before it is looked at: nothing (probe it), or
// what a listing of its folder said, or that it is missing because its
// folder was just made.
using KnownTarget = std::optional<PathProbe>;

// A failure comes back naming the item that failed: `shown` for the item
// itself, or the one inside a copied folder.
Status copy_item(const TransferEndpoint& source, const std::optional<PathProbe>& source_known,
                 const TransferEndpoint& destination, const KnownTarget& target_known, bool overwrite,
                 FolderListings& listings, JobProgress& progress, std::string_view shown);

Status copy_non_folder(const TransferEndpoint& source, const PathProbe& probe, const TransferEndpoint& destination,
                       const KnownTarget& target_known, bool overwrite, JobProgress& progress);
Result<XferLanes::Ending> copy_new_upload_later(const TransferEndpoint& source, const PathProbe& probe,
                                                const TransferEndpoint& destination, JobProgress& progress);

bool is_remote_of_kind(const TransferEndpoint& e, RemoteKind kind) {
    return e.kind == EndpointKind::Remote && e.remote->kind == kind;
}

// How many files of a folder go at once; none side by side: 0. One SFTP
// connection serves requests of several threads at once; each thread talks
// to an SMB server over a connection of its own. An FTP upload overlaps
// only the rename of one file with the storing of the next, on the two
// connections a single upload uses already: many FTP servers (small NAS
// boxes, the C64 Ultimate) allow an address only a few connections, and a
// lane refused its login would fail the copy.
std::size_t side_by_side_lanes(const TransferEndpoint& source, const TransferEndpoint& destination) {
    const bool download = destination.kind == EndpointKind::Local;
    const bool upload = source.kind == EndpointKind::Local;
    if ((download && is_remote_of_kind(source, RemoteKind::Sftp)) || (upload && is_remote_of_kind(destination, RemoteKind::Sftp))) {
        return kXferLanes;
    }
    if ((download && is_remote_of_kind(source, RemoteKind::Smb)) || (upload && is_remote_of_kind(destination, RemoteKind::Smb))) {
        return kXferConnectionLanes;
    }
    if (upload && is_remote_of_kind(destination, RemoteKind::Ftp)) return kXferStoreLanes;
    return 0;
}

// The folder's own failures come back unnamed, those of its items named.
Status copy_folder_content(const TransferEndpoint& source, const TransferEndpoint& destination, bool overwrite,
                           const KnownTarget& target_known, FolderListings& listings, JobProgress& progress,
                           bool& item_failed) {
    PathProbe target;
    if (target_known) {
        target = *target_known;
    } else {
        auto probe = xfer_probe(destination);
        if (!probe) return std::move(probe).take_error();
        target = *probe;
    }
    if (target_known && !target.exists() && destination.kind == EndpointKind::Remote) {
        // Inside a copied tree the parent is there: one folder to make, not a
        // look-up of every folder above it.
        if (Status s = remote_make_dir(*destination.remote); !s) return s;
    } else if (target.kind != ProbeKind::Folder) {
        if (Status s = xfer_make_folders(destination); !s) return s;
    }
    const bool fresh = !target.exists();
    // A folder just made holds nothing a dead upload left.
    if (fresh && destination.kind == EndpointKind::Remote) upload_temp_folder_made(*destination.remote);
    // The targets inside an existing folder on a server come from one
    // listing of it, not from a look-up per child.
    // On a place that ignores case they are found whatever the case.
    XferTargetNames names(destination);
    std::unordered_map<std::string, std::optional<PathProbe>> existing;
    const bool listed_targets = !fresh && destination.kind == EndpointKind::Remote;
    if (listed_targets) {
        auto there = xfer_list_targets(destination);
        if (!there) return std::move(there).take_error();
        for (ListedChild& c : *there) existing.emplace(names.key(c.name), c.probe);
    }
    auto children = listings.children(source);
    if (!children) return std::move(children).take_error();
    // Every name the folder's items get is checked before the first is sent.
    for (const ListedChild& item : **children) {
        if (Status s = names.claim(item.name, item.name, platform::join_path(source.location, item.name)); !s) {
            item_failed = true;
            return s;
        }
    }
    std::unique_ptr<std::mutex> store_gate;  // outlives the lanes
    if (is_remote_of_kind(destination, RemoteKind::Ftp)) store_gate = std::make_unique<std::mutex>();
    const std::size_t lane_count = side_by_side_lanes(source, destination);
    // The lanes' files land in one local folder: it is swept of what killed
    // writers left once, here, and counts as written by us until the lanes
    // are done. Else a file's write, finding the folder changed by another
    // lane's file and no lane writing at that instant, read the whole folder
    // again: thousands of times over for a folder of thousands of files.
    std::optional<platform::OwnWriterInFolder> writing_here;
    if (lane_count > 0 && destination.kind == EndpointKind::Local) {
        if (auto dir = platform::open_dir(destination.location)) {
            platform::sweep_stale_temp_files(dir->get());
            writing_here.emplace(dir->get());
        }
    }
    std::optional<XferLanes> lanes;
    if (lane_count > 0) lanes.emplace(progress, lane_count);
    for (const ListedChild& item : **children) {
        Result<TransferEndpoint> target_child = Error();
        if (destination.kind == EndpointKind::Local) {
            auto path = xfer_local_child(destination.location, item.name);
            if (!path) return std::move(path).take_error();
            target_child = TransferEndpoint{EndpointKind::Local, *path};
        } else {
            target_child = xfer_child(destination, item.name);
        }
        if (!target_child) {
            // The listed name itself: it may hold what a path would split.
            item_failed = true;
            const Error& e = target_child.error();
            return Error(e.kind, msg("{}: {}", to_valid_utf8(item.name), e.message));
        }
        auto child = xfer_child(source, item.name);
        if (!child) return std::move(child).take_error();
        KnownTarget known;
        if (fresh) {
            known = PathProbe{};
        } else if (listed_targets) {
            auto it = existing.find(names.key(item.name));
            if (it == existing.end())
                known = PathProbe{};
            else
                known = it->second;  // a link there is probed on its own
        }
        std::optional<PathProbe> probe = item.probe;
        if (lanes && !probe && child->kind == EndpointKind::Local) {
            // A local listing gives names only; the look at a local file is cheap.
            auto probed = xfer_probe(*child);
            if (!probed) {
                item_failed = true;
                return xfer_item_error_text(probed.error(), child->location);
            }
            probe = *probed;
        }
        const bool lane_file = lanes && probe && probe->kind == ProbeKind::File && probe->size <= kXferLaneLargestFile;
        if (lane_file && child->kind == EndpointKind::Local && is_remote_of_kind(*target_child, RemoteKind::Sftp) &&
            known && !known->exists()) {
            // A new file on an SFTP server: the lane starts more files while
            // the server's last answers for this one are on their way.
            lanes->add_started([child = std::move(*child), probe, target = std::move(*target_child)](
                                   JobProgress& lane) -> Result<XferLanes::Ending> {
                if (Status s = job_check_cancel(lane); !s) return std::move(s).take_error();
                auto ending = copy_new_upload_later(child, *probe, target, lane);
                if (!ending) return xfer_item_error_text(ending.error(), child.location);
                return XferLanes::Ending([ending = std::move(ending).value(), location = child.location]() -> Status {
                    if (Status s = ending(); !s) return xfer_item_error_text(s.error(), location);
                    return {};
                });
            });
            if (lanes->failed()) break;
            continue;
        }
        if (lane_file) {
            lanes->add([child = std::move(*child), probe, target = std::move(*target_child), known, overwrite,
                        gate = store_gate.get()](JobProgress& lane) {
                const StoreGateScope one_store_at_a_time(gate);
                if (Status s = job_check_cancel(lane); !s) return s;
                // The place was checked for the folder: its files write to
                // the same place, and a local write looks at its own target.
                if (Status s = copy_non_folder(child, *probe, target, known, overwrite, lane); !s) {
                    return Status(xfer_item_error_text(s.error(), child.location));
                }
                return Status{};
            });
            if (lanes->failed()) break;
            continue;
        }
        if (lanes) {
            if (Status s = lanes->finish(); !s) {
                item_failed = true;
                return s;
            }
        }
        if (Status s = copy_item(*child, probe, *target_child, known, overwrite, listings, progress, child->location);
            !s) {
            item_failed = true;
            return s;
        }
    }
    if (lanes) {
        Status s = lanes->finish();
        item_failed = !s;
        return s;
    }
    return {};
}

Status copy_folder(const TransferEndpoint& source, const TransferEndpoint& destination, bool overwrite,
                   const KnownTarget& target_known, FolderListings& listings, JobProgress& progress,
                   std::string_view shown) {
    bool item_failed = false;
    Status s = copy_folder_content(source, destination, overwrite, target_known, listings, progress, item_failed);
    if (s || item_failed) return s;
    return xfer_item_error_text(s.error(), shown);
}

// Sources inside archives are copied out into a private folder first and
// sent on from there; the folder goes when the copy ends.
class ArchiveStaging {
public:
    ~ArchiveStaging() {
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    Result<std::string> stage(const std::string& source, const CancelFlag& cancel) {
        if (folder_.empty()) {
            const std::string base = download_base_folder();
            if (Status s = platform::make_dirs(base, 0700); !s) return std::move(s).take_error();
            auto made = platform::make_temp_dir(base + "/varnwick-xfer-");
            if (!made) return std::move(made).take_error();
            folder_ = *made;
        }
        const std::string item = fmt::format("{}/{}", folder_, ++count_);
        std::string name = xfer_display_name(source);
        if (name.empty()) name = "item";
        const std::string staged = item + "/" + name;
        JobProgress quiet;
        quiet.cancel = cancel;
        if (Status s = archive_copy_out(source, staged, true, quiet); !s) return std::move(s).take_error();
        return staged;
    }

private:
    std::string folder_;
    int count_ = 0;
};

bool needs_staging(const std::string& path) {
    return !xfer_is_remote_text(path) && archive_path_has_member(path) && !archive_path_in_d64_member(path);
}

}  // namespace

bool xfer_same_path(std::string_view a, std::string_view b) {
    const bool ra = place_classes(a).kind == LocationKind::Remote, rb = place_classes(b).kind == LocationKind::Remote;
    if (ra != rb) return false;
    if (!ra) return paths_equal(a, b);
    auto x = parse_remote_location(a), y = parse_remote_location(b);
    return x && y && x->server.protocol == y->server.protocol && x->server.port == y->server.port &&
           x->server.user == y->server.user && ascii_equal_ignore_case(x->server.host, y->server.host) &&
           x->path == y->path;
}

bool xfer_path_within(std::string_view inner, std::string_view outer) {
    if (place_classes(inner).kind != LocationKind::Remote && place_classes(outer).kind != LocationKind::Remote) {
        return path_starts_with(inner, outer);
    }
    return remote_contains(inner, outer);
}

std::string xfer_display_name(std::string_view path) {
    if (auto image = parse_ftp_disk_image_location(path); image && !image->inner.empty()) return image->inner;
    if (auto name = remote_file_name(path)) return to_valid_utf8(*name);
    if (auto name = path_file_name(path)) return to_valid_utf8(*name);
    return {};
}

Error xfer_item_error_text(const Error& error, std::string_view path) {
    if (error.is_cancelled()) return cancelled_error();
    return Error(error.kind, msg("{}: {}", xfer_display_name(path), error.message));
}

Result<std::string> xfer_local_child(const std::string& folder, const std::string& name) {
    if (Status s = check_remote_name(name); !s) return std::move(s).take_error();
    if (auto problem = check_file_name(name)) {
        return Error(ErrorKind::InvalidData,
                     msg("{}: {}", Message::outside(std::string(name)), msg_of(name_problem_text(*problem))));
    }
    return platform::join_path(folder, name);
}

Result<std::string> xfer_join(const std::string& folder, const std::string& name) {
    const PlaceClasses place = place_classes(folder);
    const bool share = place.where == PlaceClass::SmbShare;
    if ((share || place.kind == LocationKind::Remote) && name.find('\\') != std::string::npos) {
        return xfer_backslash_name_error(share ? RemoteKind::Smb : RemoteKind::Sftp);
    }
    if (place.kind == LocationKind::Remote) {
        if (auto joined = remote_join(folder, name)) return *joined;
        return Error(ErrorKind::InvalidInput, name);
    }
    return path_join(folder, name);
}

Status xfer_make_folders(const TransferEndpoint& folder) {
    switch (folder.kind) {
        case EndpointKind::Local:
            return platform::make_dirs(folder.location);
        case EndpointKind::Remote:
            return remote_create_dir_all(*folder.remote);
        case EndpointKind::DiskImageMember:
            return ftp_disk_image_read_only();
    }
    return {};
}

Result<std::vector<XferPair>> xfer_plan_pairs(const std::vector<std::string>& sources, const std::string& destination) {
    auto target = xfer_endpoint_for_path(destination);
    if (!target) return xfer_item_error_text(target.error(), destination);
    if (target->kind == EndpointKind::Local) {
        if (Status s = place_write_check(destination); !s) {
            return xfer_item_error_text(s.error(), destination);
        }
    }
    const bool several = sources.size() > 1;
    // A link to a folder given as the destination is that folder: what goes
    // there goes through the link, which is never replaced by a file. A
    // destination that could not be looked at is no item's name: a folder
    // there would be taken for a file.
    auto folder_there = xfer_leads_to_folder(*target);
    if (!folder_there) return xfer_item_error_text(folder_there.error(), destination);
    const bool into_folder = several || *folder_there;
    std::vector<XferPair> pairs;
    // Every name is checked before anything is sent or made.
    XferTargetNames names(*target);
    for (const std::string& source : sources) {
        if (!into_folder) {
            pairs.push_back({source, destination});
            continue;
        }
        const std::string name = xfer_source_name(source);
        if (Status s = names.claim(name, name, source); !s) return std::move(s).take_error();
        Result<std::string> joined = Error();
        if (xfer_is_remote_text(source) && target->kind == EndpointKind::Local) {
            joined = xfer_local_child(destination, name);
        } else if (target->kind == EndpointKind::Local) {
            joined = platform::join_path(destination, name);
        } else {
            joined = xfer_join(destination, name);
        }
        if (!joined) return xfer_item_error_text(joined.error(), source);
        pairs.push_back({source, *joined});
    }
    if (several && !*folder_there) {
        if (Status s = xfer_make_folders(*target); !s) return xfer_item_error_text(s.error(), destination);
    }
    return pairs;
}

namespace {

Result<Measured> measure(const TransferEndpoint& endpoint, const std::optional<PathProbe>& known,
                         FolderListings& listings, JobProgress& progress) {
    if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
    auto probed = xfer_probe_unless_known(endpoint, known);
    if (!probed) return std::move(probed).take_error();
    const PathProbe& probe = *probed;
    switch (probe.kind) {
        case ProbeKind::File:
            return Measured{probe.size, 1};
        case ProbeKind::Link:
            return Measured{0, 1};
        case ProbeKind::Missing:
            return Measured{0, 0};
        case ProbeKind::Folder:
            break;
    }
    Measured total{0, 1};
    auto children = listings.children(endpoint);
    if (!children) return std::move(children).take_error();
    for (const ListedChild& item : **children) {
        auto child = xfer_child(endpoint, item.name);
        if (!child) return std::move(child).take_error();
        auto part = measure(*child, item.probe, listings, progress);
        if (!part) return part;
        total.bytes += part->bytes;
        total.items += part->items;
    }
    return total;
}

}  // namespace

Result<Measured> xfer_measure(const TransferEndpoint& endpoint, FolderListings& listings, JobProgress& progress) {
    return measure(endpoint, std::nullopt, listings, progress);
}

Result<Measured> xfer_measure(const TransferEndpoint& endpoint, JobProgress& progress) {
    FolderListings listings;
    return xfer_measure(endpoint, listings, progress);
}

Status xfer_copy_stream(RemoteReader& reader, const ByteSink& sink, std::span<char> buffer, std::uint64_t expected,
                        JobProgress& progress) {
    return xfer_copy_stream(
        reader, sink, [buffer] { return buffer; }, expected, progress);
}

Status xfer_copy_stream(RemoteReader& reader, const ByteSink& sink, const std::function<std::span<char>()>& next_buffer,
                        std::uint64_t expected, JobProgress& progress) {
    std::uint64_t sum = 0;
    while (!progress.cancel.is_cancelled()) {
        const std::span<char> buffer = next_buffer();
        auto n = reader.read(buffer.data(), buffer.size());
        if (!n) {
            if (expected != 0 && n.error().kind == ErrorKind::UnexpectedEof && sum == expected) return {};
            return std::move(n).take_error();
        }
        if (*n == 0) {
            if (expected != 0 && sum != expected) return size_changed_error();
            return {};
        }
        if (Status s = sink(std::string_view(buffer.data(), *n)); !s) return s;
        if (progress.byte_progress) progress.done += *n;
        job_progress_report(progress, false);
        sum += *n;
    }
    return cancelled_error();
}

namespace {

// A file, a link or a missing item; a folder is left to copy_folder.
Status copy_non_folder(const TransferEndpoint& source, const PathProbe& probe, const TransferEndpoint& destination,
                       const KnownTarget& target_known, bool overwrite, JobProgress& progress) {
    switch (probe.kind) {
        case ProbeKind::Link:
            ++progress.links_skipped;
            return {};
        case ProbeKind::Missing:
            return platform::error_from_errno(ENOENT);
        case ProbeKind::Folder:
            return ftp_disk_image_read_only();
        case ProbeKind::File:
            break;
    }
    const std::uint64_t size = probe.size;
    progress.current_item = xfer_display_name(source.location);
    PathProbe existing;
    if (target_known) {
        existing = *target_known;
    } else {
        // A target that could not be looked at may hold a file: nothing is
        // written over it and nothing removed, whatever the overwrite choice.
        auto probed = xfer_probe(destination);
        if (!probed) return std::move(probed).take_error();
        existing = *probed;
    }
    const bool exists = existing.exists();
    // A folder, or a link in the target's place, is never replaced by a
    // file: the link would be gone and what it leads to left as it was.
    if (exists && (!overwrite || existing.kind != ProbeKind::File)) return skip_existing(size, progress);
    if (existing.through_link && is_remote_of_kind(destination, RemoteKind::Ftp)) {
        // An FTP upload renames its temporary file over the name, which
        // would replace the link itself.
        return Error(ErrorKind::PermissionDenied,
                     msg("“{}” is a link on the server; it was not replaced", xfer_display_name(destination.location)));
    }
    job_progress_report(progress, false);
    const std::uint64_t skipped_before = progress.skipped;  // a target that appeared meanwhile is skipped
    Status written;
    switch (destination.kind) {
        case EndpointKind::Local:
            written = copy_file_to_local(source, destination.location, size, overwrite, progress);
            break;
        case EndpointKind::Remote:
            written = xfer_upload([&source, size] { return open_sized_reader(source, size); }, *destination.remote,
                                  size, exists, progress);
            break;
        case EndpointKind::DiskImageMember:
            return ftp_disk_image_read_only();
    }
    if (written && progress.skipped == skipped_before) ++progress.files_done;
    return written;
}

// copy_non_folder for a local file that goes to a name on an SFTP server
// just seen free, with the wait for the server's last answers left to the
// ending returned.
Result<XferLanes::Ending> copy_new_upload_later(const TransferEndpoint& source, const PathProbe& probe,
                                                const TransferEndpoint& destination, JobProgress& progress) {
    const std::uint64_t size = probe.size;
    progress.current_item = xfer_display_name(source.location);
    job_progress_report(progress, false);
    auto ending = upload_new_sftp_later([&source, size] { return open_sized_reader(source, size); },
                                        *destination.remote, size, progress);
    if (!ending) return std::move(ending).take_error();
    return XferLanes::Ending([ending = std::move(ending).value(), target = *destination.remote, &progress]() -> Status {
        if (Status s = ending(); !s) return s;
        sweep_after_upload(target);
        ++progress.files_done;
        return {};
    });
}

Result<PathProbe> look_at_source(const TransferEndpoint& source, const std::optional<PathProbe>& source_known,
                                 const TransferEndpoint& destination, JobProgress& progress) {
    if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
    if (destination.kind == EndpointKind::Local) {
        if (Status s = place_write_check(destination.location); !s) return std::move(s).take_error();
    }
    return xfer_probe_unless_known(source, source_known);
}

Status copy_item(const TransferEndpoint& source, const std::optional<PathProbe>& source_known,
                 const TransferEndpoint& destination, const KnownTarget& target_known, bool overwrite,
                 FolderListings& listings, JobProgress& progress, std::string_view shown) {
    auto probe = look_at_source(source, source_known, destination, progress);
    if (!probe) return xfer_item_error_text(probe.error(), shown);
    if (probe->kind == ProbeKind::Folder && destination.kind != EndpointKind::DiskImageMember) {
        return copy_folder(source, destination, overwrite, target_known, listings, progress, shown);
    }
    if (Status s = copy_non_folder(source, *probe, destination, target_known, overwrite, progress); !s) {
        return xfer_item_error_text(s.error(), shown);
    }
    return {};
}

}  // namespace

Status xfer_copy_item(const TransferEndpoint& source, const TransferEndpoint& destination, bool overwrite,
                      FolderListings& listings, JobProgress& progress, std::string_view shown) {
    return copy_item(source, std::nullopt, destination, std::nullopt, overwrite, listings, progress, shown);
}

static JobOutcome copy_job(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                           JobProgress& progress) {
    auto pairs = xfer_plan_pairs(sources, destination);
    if (!pairs) return std::move(pairs).take_error();
    D64ImageCache cache;
    ArchiveStaging staging;
    FolderListings listings;
    // Where each pair is read from: the source itself, or its staged copy.
    std::vector<std::string> read_from;
    std::uint64_t total = 0, items = 0;
    for (const XferPair& pair : *pairs) {
        std::string from = pair.source;
        if (needs_staging(pair.source)) {
            auto staged = staging.stage(pair.source, progress.cancel);
            if (!staged) return xfer_item_error_text(staged.error(), pair.source);
            from = *staged;
        }
        auto endpoint = xfer_source_endpoint(from, cache, progress.cancel);
        if (!endpoint) return xfer_item_error_text(endpoint.error(), pair.source);
        auto measured = xfer_measure(*endpoint, listings, progress);
        if (!measured) return xfer_item_error_text(measured.error(), pair.source);
        total += measured->bytes;
        items += measured->items;
        read_from.push_back(std::move(from));
    }
    progress.total = total;
    job_progress_report(progress, true);

    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const XferPair& pair = (*pairs)[i];
        if (xfer_same_path(pair.source, pair.destination)) return already_in_folder_error(pair.source);
        if (xfer_path_within(pair.destination, pair.source)) return copy_into_itself(pair.source);
        auto source = xfer_source_endpoint(read_from[i], cache, progress.cancel);
        if (!source) return xfer_item_error_text(source.error(), pair.source);
        auto target = xfer_endpoint_for_path(pair.destination);
        if (!target) return xfer_item_error_text(target.error(), pair.destination);
        if (Status s = xfer_copy_item(*source, *target, overwrite, listings, progress, pair.source); !s) {
            // Of a folder or several sources, part may be there: say how much.
            if (items > 1) return job_failure_after_files(s.error(), progress.files_done);
            return std::move(s).take_error();
        }
    }
    return job_summary_text(msg("Copied"), pairs->size(), progress.skipped, progress.links_skipped);
}

// A socket that waits on a silent server hears the job's Cancel, and
// whatever the interrupted wait reported, a cancelled job says so.
JobOutcome xfer_copy(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                     JobProgress& progress) {
    platform::SocketInterruptScope interrupt([cancel = progress.cancel] { return cancel.is_cancelled(); });
    auto result = copy_job(sources, destination, overwrite, progress);
    if (!result && progress.cancel.is_cancelled()) return cancelled_error();
    return result;
}

}  // namespace varnwick
