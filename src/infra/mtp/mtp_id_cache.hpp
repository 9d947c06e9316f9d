#pragma once
// Paths on MTP devices already met, with the object each one reached: a walk
// from the storage down asks the device for every folder on the way, so a
// path that a listing or a walk has seen is answered from here. A hit is
// only a hint; the caller checks the object is still there under that name.
// Process-wide, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnwick {

// Where a path leads on its device.
struct MtpRef {
    std::uint32_t storage = 0;
    std::uint32_t object = 0;  // kMtpStorageTop: the storage itself

    bool operator==(const MtpRef&) const = default;
};

// The cache is emptied whole when an entry is about to be stored while it
// holds more than this many.
inline constexpr std::size_t kMtpCacheLimit = 50'000;

std::optional<MtpRef> mtp_cache_find(std::string_view device, std::string_view path);
void mtp_cache_remember(std::string_view device, std::string_view path, MtpRef ref);
void mtp_cache_forget(std::string_view device, std::string_view path);
void mtp_cache_clear();
std::size_t mtp_cache_size();

}  // namespace varnwick
