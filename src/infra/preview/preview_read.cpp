#include "infra/preview/preview_read.hpp"

#include <algorithm>
#include <span>

#include "domain/place.hpp"
#include "domain/texts.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/container_split.hpp"
#include "infra/preview/preview_text.hpp"
#include "infra/xfer/xfer_single.hpp"
#include "platform/posix_error.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kPiece = 1 << 20;

Error unavailable() { return Error(ErrorKind::Unsupported, operation_unavailable_text()); }

// A member of an archive or disk image (also a file in a disk image inside
// an archive), through the archive layer's one read.
Result<PreviewBytesRead> read_member(const std::string& location, const PlaceClasses& place, std::uint64_t limit,
                                     bool partial, const CancelFlag& cancel) {
    if (location.empty() || (location[0] != '/' && place.kind != LocationKind::FtpDiskImage)) return unavailable();
    auto member = archive_read_member(location, limit, partial, cancel);
    if (cancel.is_cancelled()) return preview_interrupted();
    if (!member) return std::move(member).take_error();
    return PreviewBytesRead{std::move(member->bytes), member->full_size, member->checked};
}

// A file on a server or share through the transfer layer's one read: its size comes
// first, so that a file over the limit is refused before its data comes.
Result<PreviewBytesRead> read_remote(const std::string& location, std::uint64_t limit, bool partial,
                                     const CancelFlag& cancel) {
    auto read = xfer_read_file(location, limit, ReadRules{!partial, cancel});
    if (cancel.is_cancelled()) return preview_interrupted();
    if (!read) {
        if (read.error().kind == ErrorKind::FileTooLarge) return too_large_to_preview_error();
        return std::move(read).take_error();
    }
    PreviewBytesRead out{std::move(read->bytes), read->size};
    // The file shrank meanwhile: what arrived is all of it.
    if (out.bytes.size() < std::min(limit, out.full_size)) out.full_size = out.bytes.size();
    return out;
}

}  // namespace

bool preview_reads_in_place(const std::string& location) {
    if (location.empty() || location[0] != '/') return false;
    auto split = split_local_container(location);
    return !split || split->member.empty();
}

Result<PreviewBytesRead> preview_read(const std::string& location, std::uint64_t limit, bool partial,
                                      const CancelFlag& cancel) {
    // Files on servers and shares come through the transfer layer; the files
    // of a disk image on a server are members like those of a local image.
    const PlaceClasses place = place_classes(location);
    if (place.on_server() && place.kind != LocationKind::FtpDiskImage) {
        return read_remote(location, limit, partial, cancel);
    }
    if (!preview_reads_in_place(location)) return read_member(location, place, limit, partial, cancel);
    auto file = platform::RandomReadFile::open(location);
    if (!file) return std::move(file).take_error();
    if (file->size() > limit && !partial) return too_large_to_preview_error();
    PreviewBytesRead out;
    out.full_size = file->size();
    out.bytes.resize(static_cast<std::size_t>(std::min(limit, file->size())));
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        if (cancel.is_cancelled()) return preview_interrupted();
        const std::size_t piece = std::min(kPiece, out.bytes.size() - got);
        auto n = file->read_at(got, std::span<std::uint8_t>(out.bytes.data() + got, piece));
        if (!n) return std::move(n).take_error();
        got += *n;
        if (*n < piece) break;  // the file shrank meanwhile
    }
    if (got < out.bytes.size()) {
        out.bytes.resize(got);
        out.full_size = got;
    }
    return out;
}

}  // namespace varnwick
