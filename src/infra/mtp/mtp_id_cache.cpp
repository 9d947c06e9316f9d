/*
 * Keeps one process-wide map from a device and path to an MtpRef. Finding, remembering and
 * forgetting build their key with key_of, so they meet on the same entry, and each function holds
 * the one mutex while it touches the map.
 */
#include "infra/mtp/mtp_id_cache.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, MtpRef> map;
};

Cache& cache() {
    static Cache* c = new Cache;  // device threads may use it during exit
    return *c;
}

// Paths that differ only in letter case share one entry.
std::string key_of(std::string_view device, std::string_view path) {
    std::string key = full_lower(device);
    key += full_lower(path);
    return key;
}

}  // namespace

std::optional<MtpRef> mtp_cache_find(std::string_view device, std::string_view path) {
    // Built before the lock is taken, so lowering a long path holds up no other thread.
    const std::string key = key_of(device, path);
    std::lock_guard lock(cache().mutex);
    auto it = cache().map.find(key);
    if (it == cache().map.end()) return std::nullopt;
    return it->second;
}

void mtp_cache_remember(std::string_view device, std::string_view path, MtpRef ref) {
    std::string key = key_of(device, path);
    std::lock_guard lock(cache().mutex);
    // Tested before the insert: at 50,000 entries one more still goes in, at 50,001 the map is
    // emptied first.
    if (cache().map.size() > kMtpCacheLimit) cache().map.clear();
    cache().map.insert_or_assign(std::move(key), ref);
}

void mtp_cache_forget(std::string_view device, std::string_view path) {
    const std::string key = key_of(device, path);
    std::lock_guard lock(cache().mutex);
    cache().map.erase(key);
}

void mtp_cache_clear() {
    std::lock_guard lock(cache().mutex);
    cache().map.clear();
}

std::size_t mtp_cache_size() {
    std::lock_guard lock(cache().mutex);
    return cache().map.size();
}

}  // namespace varnwick
