/*
 * Builds SFTP request bodies, sends them over the session of the given handle and turns the
 * replies into entry data, listings or a status. A simple operation is one call: path_body or an
 * SftpWriter makes the body, sftp_expect or sftp_expect_ok checks the reply, and sftp_error_to_io
 * translates a failure for the caller. The listing instead keeps several requests under way and
 * pairs answers with them by queue order. An open folder holds a handle slot of the session, which
 * must be given back exactly once on each way out.
 */
#include "infra/sftp/sftp_operations.hpp"

#include <fmt/format.h>

#include <deque>

namespace varnwick {
namespace {

// The body is one length-prefixed string, so sftp_list uses it for the folder's handle as well as
// for paths.
std::string path_body(std::string_view path) {
    SftpWriter w;
    w.string(path);
    return w.take();
}

// A reply of the right type whose attributes are cut short becomes an unexpected-packet error,
// never half-filled attributes.
SftpResult<SftpAttributes> attributes_reply(SftpReply reply) {
    auto attrs = sftp_expect(std::move(reply), sftp_type::Attrs);
    if (!attrs) return attrs.error();
    SftpReader r(attrs->body);
    auto parsed = r.attributes();
    if (!parsed) return SftpError::unexpected_packet();
    return *parsed;
}

Status as_status(SftpResult<bool> done) {
    if (!done) return sftp_error_to_io(done.error());
    return {};
}

Status simple_request(const RemoteHandle& handle, std::uint8_t type, std::string_view body) {
    return as_status(sftp_expect_ok(sftp_session_of(handle).channel().call(type, body)));
}

// A missing path is a successful result holding an empty optional, while other failures stay
// errors, so callers can tell "not there" from "could not find out".
RemoteMetadata metadata_result(const SftpResult<SftpAttributes>& found) {
    if (found) return std::optional<RemoteEntryInfo>(sftp_entry_info(*found, false));
    Error e = sftp_error_to_io(found.error());
    if (e.kind == ErrorKind::NotFound) return std::optional<RemoteEntryInfo>();
    return e;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return UINT64_MAX;
    return out;
}

}  // namespace

SftpResult<SftpAttributes> sftp_stat(SftpSession& session, const std::string& path) {
    return attributes_reply(session.channel().call(sftp_type::Stat, path_body(path)));
}

RemoteEntryInfo sftp_entry_info(const SftpAttributes& a, bool link) {
    RemoteEntryInfo info;
    // The top four of the low 16 mode bits hold the file type. Mode 0x41ED gives type 0x4000 and,
    // below, the text "drwxr-xr-x". Without permissions the type is 0, so the item is no folder,
    // and a link only if the caller says so.
    const std::uint32_t type = a.permissions ? (*a.permissions & 0xF000u) : 0;
    info.is_dir = a.permissions && type == 0x4000u;
    info.is_link = link || (a.permissions && type == 0xA000u);
    info.size = a.size.value_or(0);
    if (a.mtime) info.modified = file_time_from_unix(*a.mtime);
    if (a.atime) info.accessed = file_time_from_unix(*a.atime);
    if (a.permissions) {
        std::string mode(10, '-');
        if (type == 0x4000u) mode[0] = 'd';
        if (type == 0xA000u) mode[0] = 'l';
        static constexpr char kLetters[] = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i) {
            // Bit 0x100, the owner's read, lands at position 1, behind the type letter; at i = 8,
            // bit 0x001 lands at position 9.
            if (*a.permissions & (0x100u >> i)) mode[static_cast<std::size_t>(i) + 1] = kLetters[i];
        }
        info.attributes = mode;
    }
    return info;
}

RemoteMetadata sftp_metadata(const RemoteHandle& item) {
    return metadata_result(sftp_stat(sftp_session_of(item), item.path));
}

RemoteMetadata sftp_metadata_follow(const RemoteHandle& item) {
    SftpSession& session = sftp_session_of(item);
    auto own = attributes_reply(session.channel().call(sftp_type::Lstat, path_body(item.path)));
    // LSTAT describes the path itself, so a plain item, a missing one or an error is settled here
    // without a second request.
    if (!own || !own->is_link()) return metadata_result(own);
    auto target = sftp_stat(session, item.path);
    // A link whose target cannot be read still exists: it is described by its own attributes and
    // stays marked as a link.
    return std::optional<RemoteEntryInfo>(sftp_entry_info(target ? *target : *own, true));
}

SftpResult<bool> sftp_close_handle(SftpSession& session, const std::string& handle) {
    SftpWriter body;
    body.string(handle);
    auto sent = session.channel().send(sftp_type::Close, body.bytes());
    // The slot is given back with the request: a CLOSE that times out must
    // not leave the server's handle budget used up for good.
    session.give_back_handle();
    return sftp_expect_ok(sftp_wait(sent));
}

void sftp_close_handle_unanswered(SftpSession& session, const std::string& handle) {
    SftpWriter body;
    body.string(handle);
    (void)session.channel().send(sftp_type::Close, body.bytes());
    session.give_back_handle();
}

Result<std::vector<RemoteEntry>> sftp_list(const RemoteHandle& folder, const CancelFlag& cancel) {
    SftpSession& session = sftp_session_of(folder);
    // The slot is taken before OPENDIR is sent. If the open fails it is given back directly; after
    // that, sftp_close_handle does it.
    if (auto room = session.take_handle("Handle limit reached"); !room) return sftp_error_to_io(room.error());
    auto opened = sftp_expect(session.channel().call(sftp_type::Opendir, path_body(folder.path)), sftp_type::Handle);
    std::optional<std::string_view> handle_view;
    if (opened) handle_view = SftpReader(opened->body).string();
    if (!handle_view) {
        session.give_back_handle();
        return sftp_error_to_io(opened ? SftpError::unexpected_packet() : opened.error());
    }
    // The view points into the reply's body; READDIR and CLOSE work from this owned copy.
    const std::string handle(*handle_view);

    std::vector<SftpNameEntry> received;
    const std::string handle_body = path_body(handle);
    // The server answers READDIRs of one handle in order, each with the
    // next batch of names (about a hundred) or, past the end, EOF: a large
    // folder is asked for several batches at once instead of one round
    // trip each. A small one costs a single extra answer.
    constexpr std::size_t kMostAhead = 8;
    std::deque<SftpFuture> asked;
    // The window starts at 2 and grows by one with each answer: after the first answer the loop
    // tops up to 3 requests under way, then 4, until it stays at 8.
    std::size_t ahead = 2;
    while (true) {
        while (asked.size() < ahead) asked.push_back(session.channel().send(sftp_type::Readdir, handle_body));
        auto batch = sftp_wait(asked.front());
        asked.pop_front();
        ahead = std::min(ahead + 1, kMostAhead);
        // The end of the folder comes as a STATUS, not a NAME, so it has to be picked out before
        // sftp_expect consumes the reply and demands a NAME. Any other status goes on to that
        // check.
        if (batch && batch->type == sftp_type::Status) {
            auto status = sftp_read_status(batch->body);
            if (status && status->code == sftp_status::Eof) break;
        }
        auto names = sftp_expect(std::move(batch), sftp_type::Name);
        std::optional<std::vector<SftpNameEntry>> parsed;
        if (names) parsed = sftp_read_names(names->body);
        // One bad batch fails the whole listing rather than returning part of it. The handle is
        // still closed, but the result of that is dropped so that the first error is the one
        // reported.
        if (!names || !parsed) {
            (void)sftp_close_handle(session, handle);
            return sftp_error_to_io(names ? SftpError::unexpected_packet() : names.error());
        }
        for (auto& e : *parsed) received.push_back(std::move(e));
    }
    if (auto closed = sftp_close_handle(session, handle); !closed) return sftp_error_to_io(closed.error());

    // Every link's target is asked for at once; the answers are taken in order.
    std::vector<RemoteEntry> entries;
    std::deque<SftpFuture> targets;
    // This loop and the next must skip the same names and test for links the same way. The queue
    // holds no names, so one entry handled differently would give every later link the wrong
    // target.
    for (const auto& e : received) {
        if (e.name == "." || e.name == "..") continue;
        if (e.attributes.is_link()) {
            targets.push_back(
                session.channel().send(sftp_type::Stat, path_body(remote_child_path(folder.path, e.name))));
        }
    }
    for (const auto& e : received) {
        if (e.name == "." || e.name == "..") continue;
        if (cancel.is_cancelled()) return cancelled_error();
        if (e.attributes.is_link()) {
            auto target = attributes_reply(sftp_wait(targets.front()));
            targets.pop_front();
            // A link with an unreadable target does not fail the listing; it keeps its own
            // attributes.
            entries.push_back({e.name, sftp_entry_info(target ? *target : e.attributes, true)});
        } else {
            entries.push_back({e.name, sftp_entry_info(e.attributes, false)});
        }
    }
    return entries;
}

Status sftp_make_dir(const RemoteHandle& folder) {
    SftpWriter body;
    body.string(folder.path).empty_attributes();
    return simple_request(folder, sftp_type::Mkdir, body.bytes());
}

Status sftp_remove_dir(const RemoteHandle& folder) {
    return simple_request(folder, sftp_type::Rmdir, path_body(folder.path));
}

Status sftp_remove_file(const RemoteHandle& file) {
    return simple_request(file, sftp_type::Remove, path_body(file.path));
}

Status sftp_rename(const RemoteHandle& from, const RemoteHandle& to) {
    SftpWriter body;
    // The old path goes first, then the new one. The request travels over the session of `from`
    // alone, so `to` contributes only its path and must name a place on the same server.
    body.string(from.path).string(to.path);
    return simple_request(from, sftp_type::Rename, body.bytes());
}

// With 4096-byte fragments, 1000 blocks of which 250 are available give 4096000 and 1024000 bytes.
VolumeSpace sftp_volume_space(std::uint64_t fragment_size, std::uint64_t blocks, std::uint64_t available) {
    return VolumeSpace{saturating_product(blocks, fragment_size), saturating_product(available, fragment_size)};
}

std::optional<VolumeSpace> sftp_free_space(const RemoteHandle& folder) {
    SftpSession& session = sftp_session_of(folder);
    if (!session.extensions.statvfs) return std::nullopt;
    SftpWriter body;
    body.string("statvfs@openssh.com").string(folder.path);
    auto reply = sftp_expect(session.channel().call(sftp_type::Extended, body.bytes()), sftp_type::ExtendedReply);
    if (!reply) return std::nullopt;
    SftpReader r(reply->body);
    // The reply is eleven 64-bit numbers, and a shorter one yields nothing. Index 1 is the
    // fragment size, 2 the block count and 4 the blocks available to ordinary users; index 3 also
    // counts blocks reserved for the superuser, so it is not used.
    std::uint64_t values[11] = {};
    for (auto& v : values) {
        auto read = r.u64();
        if (!read) return std::nullopt;
        v = *read;
    }
    return sftp_volume_space(values[1], values[2], values[4]);
}

}  // namespace varnwick
