#pragma once
// The uncompressed data of one ZIP member, read piece by piece. The stream
// never gives more than the size the directory states (a member that inflates
// beyond it stops there), and its end is reported only after the CRC-32 and
// the length matched: every reader of member data gets the check.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/archive/zip_directory.hpp"

namespace varnwick {

class ZipMemberStream {
public:
    ZipMemberStream(ZipMemberStream&&) noexcept;
    ZipMemberStream& operator=(ZipMemberStream&&) noexcept;
    ~ZipMemberStream();

    // Up to out.size() bytes; 0 at the verified end.
    Result<std::size_t> read(std::span<std::uint8_t> out);

private:
    struct State;
    explicit ZipMemberStream(std::unique_ptr<State> state);
    friend Result<ZipMemberStream> zip_open_member(std::shared_ptr<const platform::RandomReadFile> file,
                                                   const ZipEntry& entry);
    std::unique_ptr<State> state_;
};

// The local header of an entry, checked against the central directory: the
// name as decoded, the UTF-8 and encryption flags, the method and (where the
// local header carries them) the CRC-32 and sizes must agree, since neither
// copy has a checksum of its own. Gives the offset of the entry's data.
// `local_extra`, when given, receives the local header's extra field;
// `read_ahead` may hold the file's bytes from the local header on.
Result<std::uint64_t> zip_check_local_header(const platform::RandomReadFile& file, const ZipEntry& entry,
                                             std::string* local_extra = nullptr,
                                             std::span<const std::uint8_t> read_ahead = {});

// Finds the member's data behind its local header.
Result<ZipMemberStream> zip_open_member(std::shared_ptr<const platform::RandomReadFile> file, const ZipEntry& entry);
Result<ZipMemberStream> zip_open_member(const ZipDirectory& directory, std::size_t index);

}  // namespace varnwick
