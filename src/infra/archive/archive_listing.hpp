#pragma once
// Listing any archive: ZIP through our own directory reader, 7z, RAR and
// tar.gz through the system library. Member lists are kept in a small cache
// keyed by the archive file's (path, size, modified time, device, inode), so
// browsing the folders of a large tar.gz decompresses it once, not once per
// folder, size or metadata question. The data of members is read through the
// listing's own source: a ZIP file it opened, or a library reader it keeps.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/archive/archive_member.hpp"
#include "infra/archive/sysarchive.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_member_stream.hpp"

namespace varnwick {

struct ArchiveListing {
    std::string path;
    std::shared_ptr<const std::vector<ArchiveMember>> members;  // archive order
    // Each member's safe relative path ("\"-joined); nothing for an
    // unsafe name, which every listing, read and copy passes over.
    std::shared_ptr<const std::vector<std::optional<std::string>>> paths;
    // Links, devices and entries without a readable name, left out.
    std::uint64_t skipped = 0;
    // Of those, the links (symbolic and hard), and the names of the first
    // kNamedLinks of them as stored.
    std::uint64_t links = 0;
    std::shared_ptr<const std::vector<std::string>> link_names;
    // ZIP: the directory and the file it was read from.
    std::shared_ptr<const ZipDirectory> zip;
    std::shared_ptr<const platform::RandomReadFile> zip_file;
    // Other formats: the reader kept between member reads.
    std::optional<SystemArchiveCursor> system;

    const std::vector<ArchiveMember>& list() const { return *members; }
};

// Lists the archive (from the cache when the file is unchanged). The cancel
// flag is checked before every header of a library-read archive.
Result<ArchiveListing> archive_list_members(const std::string& path, const CancelFlag& cancel);

// The data of one member, piece by piece; 0 at the end once the data proved
// complete (ZIP: stated size and CRC-32; others: the listed size).
class MemberReader {
public:
    Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    friend Result<MemberReader> archive_open_member(ArchiveListing&, std::size_t, const std::function<Status()>&);
    std::optional<ZipMemberStream> zip_;
    SystemArchiveCursor* system_ = nullptr;
};

// Opens member `index` of the listing; `check_cancel` runs before every entry
// header the library passes on the way.
Result<MemberReader> archive_open_member(ArchiveListing& listing, std::size_t index,
                                         const std::function<Status()>& check_cancel);

// Checks what can be checked of every entry before anything is written: for
// ZIP, each local header against the directory (folders, links and unsafe
// names included, whose data is never read). Other formats check their data
// as it is read.
Status archive_check_entries(const ArchiveListing& listing, const CancelFlag& cancel);
// The same for the one member `index` (a ZIP folder member has no data whose
// check would catch a damaged name).
Status archive_check_member(const ArchiveListing& listing, std::size_t index);

// After the members of a library-read archive were read: reads on to the
// archive's end, where the gzip layer's check is made, so that a file damaged
// since it was listed does not pass.
Status archive_finish_reading(ArchiveListing& listing, const std::function<Status()>& check_cancel);

// A read of the listing failed for damage of the archive's compressed
// stream as a whole, which names no member.
bool archive_stream_damaged(const ArchiveListing& listing);

// Forgets every cached listing (tests and memory pressure).
void archive_listing_cache_clear();

}  // namespace varnwick
