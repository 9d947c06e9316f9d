#include "infra/preview/preview_read.hpp"

#include <algorithm>
#include <span>

#include "domain/texts.hpp"
#include "infra/container_split.hpp"
#include "infra/preview/preview_text.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kPiece = 1 << 20;

Error unavailable() { return Error(ErrorKind::Unsupported, operation_unavailable_text()); }

}  // namespace

bool preview_reads_in_place(const std::string& location) {
    if (location.empty() || location[0] != '/') return false;
    auto split = split_local_container(location);
    return !split || split->member.empty();
}

Result<PreviewBytesRead> preview_read(const std::string& location, std::uint64_t limit, bool partial,
                                      const CancelFlag& cancel) {
    // Servers, shares, and paths through archives and disk images.
    if (!preview_reads_in_place(location)) return unavailable();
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
