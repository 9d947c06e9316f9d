/*
 * Turns a path text into an endpoint that knows whether it is local, on a server or a member of a
 * server's disk image, and then probes, lists, opens or descends from that endpoint by switching
 * on its kind. Callers first resolve the path, as a copy source or as any other path, and hand the
 * endpoint to the other functions. Sources inside one server image share its downloaded bytes
 * through the cache passed in, while remote folder listings are kept in a FolderListings object.
 * Files are read through one reader interface, backed by a descriptor, a memory buffer or the
 * remote client.
 */
#include "infra/xfer/xfer_endpoint.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/job.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_texts.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// A local file read with plain reads; an interrupted read is tried again.
class LocalFileReader final : public RemoteReader {
public:
    explicit LocalFileReader(platform::Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, length);
            // Zero is passed on as a value and marks the end of the file. A short read is passed
            // on too, so a caller must loop until it gets 0.
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return platform::error_from_errno(errno);
        }
    }

private:
    platform::Fd fd_;
};

// Bytes held in memory (members of disk images).
class MemoryReader final : public RemoteReader {
public:
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override {
        // pos_ never passes the size, so the subtraction cannot wrap. With 10 bytes and a buffer
        // of 4 the calls return 4, 4, 2 and then 0 for the end.
        const std::size_t n = std::min(length, bytes_.size() - pos_);
        // An empty vector may have a null data pointer, which memcpy must not get even for a
        // length of 0.
        if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

Error not_a_directory() { return platform::error_from_errno(ENOTDIR); }
Error is_a_directory() { return platform::error_from_errno(EISDIR); }

// Paths inside a local disk image are looked up first, because the file system itself sees only
// the image file. For the others the path is examined without following a link, and a second
// lookup follows it only if it is one.
Result<PathProbe> probe_local(const std::string& path) {
    if (archive_path_in_d64_member(path)) {
        auto split = disk_image_split(path);
        if (!split || split->member.empty()) return archive_member_not_found();
        auto info = d64_member_metadata(split->image, split->member);
        if (!info) return std::move(info).take_error();
        return PathProbe{ProbeKind::File, info->size};
    }
    auto own = platform::stat_path(path, platform::Follow::No);
    if (!own) {
        // A missing item is a valid answer, returned as the default probe of kind Missing. Other
        // errors, such as a denied folder, fail the probe so that they are not mistaken for a free
        // name.
        if (own.error().kind == ErrorKind::NotFound) return PathProbe{};
        return std::move(own).take_error();
    }
    if (!own->is_link()) {
        if (own->is_dir()) return PathProbe{ProbeKind::Folder};
        return PathProbe{ProbeKind::File, own->size};
    }
    // A link to a folder, or to nothing, is a link; a link to a file is
    // that file.
    auto target = platform::stat_path(path, platform::Follow::Yes);
    // Any failure to follow the link ends here, not only a missing target, so the item still
    // counts as existing.
    if (!target || target->is_dir()) return PathProbe{ProbeKind::Link};
    return PathProbe{ProbeKind::File, target->size};
}

// The lookup has two layers: the outer result is a failed request, the empty inner value an item
// that does not exist. Links are classed as for local paths, but a link to a file also sets
// through_link, which the local probe leaves false.
Result<PathProbe> probe_remote(const RemoteHandle& handle) {
    auto found = remote_client_for(handle.kind).metadata_of_link(handle);
    if (!found) return std::move(found).take_error();
    if (!found.value()) return PathProbe{};
    const RemoteEntryInfo& info = **found;
    if (info.is_dir) return PathProbe{info.is_link ? ProbeKind::Link : ProbeKind::Folder};
    return PathProbe{ProbeKind::File, info.size, info.is_link};
}

// The image is read, checked and parsed as a pane lists it, whatever the
// server and the image's kind.
Result<std::shared_ptr<const ServerDiskImage>> read_server_image(const std::string& url, const CancelFlag& cancel) {
    auto listing = d64_read_listing(url, cancel);
    if (!listing) {
        // An interrupted read is reported as the common cancel error, so that callers see a cancel
        // and not a broken image.
        if (listing.error().kind == ErrorKind::Interrupted) return cancelled_error();
        return std::move(listing).take_error();
    }
    // Filled while still mutable and then handed out as pointer to const, since the cache and
    // several endpoints may share the one object.
    auto image = std::make_shared<ServerDiskImage>();
    image->url = url;
    image->kind = listing->kind;
    image->bytes = std::move(listing->image);
    image->members = std::move(listing->members);
    return std::shared_ptr<const ServerDiskImage>(std::move(image));
}

Result<const D64Member*> image_member(const TransferEndpoint& endpoint) {
    return d64_find_member(endpoint.image->members, endpoint.member);
}

}  // namespace

Error ftp_disk_image_read_only() { return server_disk_image_read_only(std::string()); }

bool xfer_is_remote_text(const std::string& path) { return classify_place(path).on_server(); }

Result<TransferEndpoint> xfer_endpoint_for_path(const std::string& path) {
    const ClassifiedPlace place = classify_place(path);
    // A disk image on a server is only read as a copy's source, member by member.
    if (place.kind == LocationKind::FtpDiskImage)
        return Error(ErrorKind::PermissionDenied, place_can(place, Capability::WriteFile).text());
    // A path in an SMB share has its own place class and need not be of kind Remote, so both are
    // tested. A path through a disk image on this machine becomes Local as well; the probe and the
    // reader recognise it again by its text.
    if (place.kind != LocationKind::Remote && place.where != PlaceClass::SmbShare)
        return TransferEndpoint{EndpointKind::Local, path};
    auto handle = remote_open(path);
    if (!handle) return std::move(handle).take_error();
    // The location is taken from the handle before the handle is moved away in the next line;
    // swapping the two would read a moved-from handle.
    TransferEndpoint e{EndpointKind::Remote, remote_handle_location(*handle)};
    e.remote = std::move(handle).value();
    return e;
}

Result<TransferEndpoint> xfer_source_endpoint(const std::string& path, D64ImageCache& cache, const CancelFlag& cancel) {
    if (classify_place(path).kind != LocationKind::FtpDiskImage) return xfer_endpoint_for_path(path);
    auto location = parse_ftp_disk_image_location(path);
    if (!location) return archive_member_not_found();
    // The path names the image as a whole, which counts as a folder here and cannot be opened as
    // one source file.
    if (location->inner.empty()) return is_a_directory();
    // Only one image is kept. Sources in the order A/x, A/y, B/z, A/w read A, then B, then A
    // again, so sources grouped by image cost the fewest downloads.
    if (!cache.image || !job_paths_equal(cache.image->url, location->image_url)) {
        auto image = read_server_image(location->image_url, cancel);
        if (!image) return std::move(image).take_error();
        // Replaced only after a successful read, so a failure leaves the earlier image in the
        // cache. Endpoints made from that earlier image keep it alive through their own shared
        // pointer.
        cache.image = std::move(image).value();
    }
    TransferEndpoint e{EndpointKind::DiskImageMember, path};
    e.image = cache.image;
    e.member = location->inner;
    return e;
}

Result<PathProbe> xfer_probe_unless_known(const TransferEndpoint& endpoint, const std::optional<PathProbe>& known) {
    if (known) return *known;
    return xfer_probe(endpoint);
}

Result<PathProbe> xfer_probe(const TransferEndpoint& endpoint) {
    switch (endpoint.kind) {
        case EndpointKind::Local:
            return probe_local(endpoint.location);
        case EndpointKind::Remote:
            return probe_remote(*endpoint.remote);
        case EndpointKind::DiskImageMember: {
            auto member = image_member(endpoint);
            if (!member) return std::move(member).take_error();
            // A directory entry without a size gives 0, which looks the same as an empty file to
            // the caller.
            return PathProbe{ProbeKind::File, (*member)->entry.size.value_or(0)};
        }
    }
    return PathProbe{};
}

Result<bool> xfer_leads_to_folder(const TransferEndpoint& endpoint) {
    auto probe = xfer_probe(endpoint);
    if (!probe) return std::move(probe).take_error();
    // Only a link needs the second lookup below, the one that follows it; folders, files and
    // missing items are settled by the first probe.
    if (probe->kind != ProbeKind::Link) return probe->kind == ProbeKind::Folder;
    if (endpoint.kind == EndpointKind::Local) {
        auto target = platform::stat_path(endpoint.location, platform::Follow::Yes);
        // A failed lookup counts as "no folder" here, whereas on a server a failed request is
        // returned as an error.
        return target && target->is_dir();  // a link that leads nowhere
    }
    if (endpoint.kind != EndpointKind::Remote) return false;
    auto found = remote_client_for(endpoint.remote->kind).metadata(*endpoint.remote);
    if (!found) return std::move(found).take_error();
    return found.value() && (*found)->is_dir;
}

namespace {

// The name check applies to server listings only; local names are returned as the directory gives
// them. One refused name fails the whole listing, and no partial list is returned.
Result<std::vector<ListedChild>> list_children(const TransferEndpoint& endpoint, bool check_names) {
    switch (endpoint.kind) {
        case EndpointKind::Local: {
            auto reader = platform::DirReader::open(endpoint.location);
            if (!reader) return std::move(reader).take_error();
            std::vector<ListedChild> children;
            platform::DirReader::Item item;
            for (;;) {
                auto more = reader->next(item);
                if (!more) return std::move(more).take_error();
                if (!*more) return children;
                // The name is copied because the same item is filled again in the next round. The
                // probe stays empty, so the child is probed when its kind is needed.
                children.push_back({std::string(item.name), std::nullopt});
            }
        }
        case EndpointKind::Remote: {
            auto listed = remote_client_for(endpoint.remote->kind).list(*endpoint.remote, CancelFlag());
            if (!listed) return std::move(listed).take_error();
            std::vector<ListedChild> children;
            children.reserve(listed->entries.size());
            for (const RemoteEntry& e : listed->entries) {
                if (check_names) {
                    if (Status ok = check_remote_name_of_entry(e.name); !ok) return std::move(ok).take_error();
                }
                ListedChild child{e.name, std::nullopt};
                // A link is probed on its own: what it leads to decides.
                if (!e.info.is_link) {
                    // These are the values probe_remote gives for an item that is not a link, so a
                    // caller may use them in place of another request.
                    child.probe =
                        e.info.is_dir ? PathProbe{ProbeKind::Folder} : PathProbe{ProbeKind::File, e.info.size};
                }
                children.push_back(std::move(child));
            }
            return children;
        }
        case EndpointKind::DiskImageMember:
            return not_a_directory();
    }
    return not_a_directory();
}

}  // namespace

Result<std::vector<ListedChild>> xfer_list_children(const TransferEndpoint& endpoint) {
    return list_children(endpoint, true);
}

Result<std::vector<ListedChild>> xfer_list_targets(const TransferEndpoint& endpoint) {
    return list_children(endpoint, false);
}

Result<FolderListings::Children> FolderListings::children(const TransferEndpoint& folder) {
    const bool keep = folder.kind == EndpointKind::Remote;  // local folders are cheap to read again
    if (keep) {
        // Hands out a shared pointer, so a caller going through one listing is not disturbed when
        // deeper folders add theirs to the map.
        if (auto it = kept_.find(folder.location); it != kept_.end()) return it->second;
    }
    auto listed = xfer_list_children(folder);
    if (!listed) return std::move(listed).take_error();
    auto shared = std::make_shared<const std::vector<ListedChild>>(std::move(listed).value());
    // Only a successful listing is kept, so a failed folder is asked for again next time. A kept
    // one is not refreshed: items created or removed later in the operation do not show in it.
    if (keep) kept_[folder.location] = shared;
    return Children(shared);
}

Result<RemoteReaderPtr> xfer_open_reader(const TransferEndpoint& endpoint) {
    switch (endpoint.kind) {
        case EndpointKind::Local: {
            // The same test as in probe_local, so a path probed as an image member is also read as
            // one. The member is held in memory whole, with the size of the largest image as the
            // limit.
            if (archive_path_in_d64_member(endpoint.location)) {
                auto read = archive_read_member(endpoint.location, kLargestDiskImage, false, CancelFlag());
                if (!read) return std::move(read).take_error();
                return RemoteReaderPtr(std::make_unique<MemoryReader>(std::move(read->bytes)));
            }
            // Links are followed, in line with the probe, which reports a link to a file as that
            // file with its size.
            auto fd = platform::open_regular_for_read(endpoint.location, std::nullopt, platform::Follow::Yes);
            if (!fd) return std::move(fd).take_error();
            return RemoteReaderPtr(std::make_unique<LocalFileReader>(std::move(fd).value()));
        }
        case EndpointKind::Remote:
            return remote_open_reader(*endpoint.remote);
        case EndpointKind::DiskImageMember: {
            auto member = image_member(endpoint);
            if (!member) return std::move(member).take_error();
            // The image's kind and the entry's slot locate the file, which is extracted whole
            // before the first read. A damaged file therefore fails at opening and not halfway
            // through a copy.
            auto bytes = disk_extract_file(endpoint.image->kind, endpoint.image->bytes, (*member)->entry.slot);
            if (!bytes) return std::move(bytes).take_error();
            return RemoteReaderPtr(std::make_unique<MemoryReader>(std::move(bytes).value()));
        }
    }
    return not_a_directory();
}

Error xfer_backslash_name_error(RemoteKind kind) {
    if (kind == RemoteKind::Smb) {
        return Error(ErrorKind::InvalidData, msg("SMB does not allow “\\” in names"));
    }
    return Error(ErrorKind::InvalidData, msg("A name with “\\” cannot be used on a server"));
}

Result<TransferEndpoint> xfer_child(const TransferEndpoint& folder, const std::string& name) {
    switch (folder.kind) {
        case EndpointKind::Local:
            return TransferEndpoint{EndpointKind::Local, platform::join_path(folder.location, name)};
        case EndpointKind::Remote: {
            // Such a name would reach another folder.
            if (name.find('\\') != std::string::npos) return xfer_backslash_name_error(folder.remote->kind);
            TransferEndpoint child{EndpointKind::Remote, {}};
            // The child's handle is derived from the folder's, and its location text is then read
            // from that handle, so the two always name the same item.
            child.remote = remote_child(*folder.remote, name);
            child.location = remote_handle_location(*child.remote);
            return child;
        }
        case EndpointKind::DiskImageMember:
            return not_a_directory();
    }
    return not_a_directory();
}

RemoteReaderPtr xfer_memory_reader(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryReader>(std::move(bytes));
}

bool xfer_same_server(const TransferEndpoint& a, const TransferEndpoint& b) {
    if (a.kind != EndpointKind::Remote || b.kind != EndpointKind::Remote) return false;
    // Valid only after the kind check above, since the handle is set for remote endpoints alone.
    const RemoteServer &x = a.remote->server, &y = b.remote->server;
    // Host names are compared without regard to ASCII case, user names exactly: "NAS" and "nas"
    // are one server, but users "Bob" and "bob" make two.
    return a.remote->kind == b.remote->kind && x.protocol == y.protocol && x.port == y.port && x.user == y.user &&
           ascii_equal_ignore_case(x.host, y.host);
}

}  // namespace varnwick
