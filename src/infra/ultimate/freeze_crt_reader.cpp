/*
 * Decides whether an open cartridge file is sent as it is or replaced by rebuilt bytes. Size,
 * layout and loader checksum are checked in turn, the cheapest first, and the first mismatch
 * returns an empty optional, which is a success and not an error.
 */
#include "infra/ultimate/freeze_crt_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "domain/freeze_cartridge.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>, Message> freeze_read_crt(int fd) {
    using Unchanged = std::optional<std::vector<std::uint8_t>>;
    const auto io_error = [] { return platform::error_from_errno(errno).message; };
    struct stat st{};
    if (::fstat(fd, &st) != 0) return io_error();
    if (static_cast<std::uint64_t>(st.st_size) != kFreezeCartridgeSize) return Unchanged();

    std::vector<std::uint8_t> file(kFreezeCartridgeSize);
    if (::lseek(fd, 0, SEEK_SET) != 0) return io_error();
    std::size_t have = 0;
    // A read may return fewer bytes than asked for, so this goes on until the buffer is full or
    // the file ends; an interrupted call is repeated.
    while (have < file.size()) {
        const ssize_t got = ::read(fd, file.data() + have, file.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return io_error();
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    // Rewound before the verdict, since an unchanged file is still to be sent from this
    // descriptor.
    if (::lseek(fd, 0, SEEK_SET) != 0) return io_error();
    // A file that shrank since its size was read is not a cartridge of ours.
    if (have != file.size() || !freeze_crt_layout_matches(file)) return Unchanged();

    const auto loader = freeze_older_loader_image(file);
    const auto crc = static_cast<std::uint32_t>(::crc32(0L, loader.data(), static_cast<uInt>(loader.size())));
    if (!kFreezeOlderLoaderCrc || crc != *kFreezeOlderLoaderCrc) return Unchanged();
    auto rebuilt = freeze_rebuild_older_crt(file);
    if (!rebuilt.ok()) return std::move(rebuilt).take_error();
    return std::move(rebuilt).value();
}

}  // namespace varnwick
