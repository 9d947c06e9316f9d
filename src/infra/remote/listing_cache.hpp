#pragma once
// Recently listed folders of one FTP session. A listing is recorded as
// pending under a ticket when it starts and kept only if that record still
// exists when it ends, so a listing begun before a change to its folder can
// never be stored after the change. Not thread-safe: the session guards it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"

namespace varnwick {

using SharedEntries = std::shared_ptr<const std::vector<FileEntry>>;
using FtpListingTicket = std::uint64_t;
using CacheClock = std::chrono::steady_clock;

class FtpListingCache {
public:
    static constexpr std::size_t kMaxRecords = 32;
    static constexpr std::size_t kMaxEntries = 100'000;
    static constexpr std::chrono::seconds kLifetime{120};

    // A stored listing younger than the lifetime; serving it marks it recently used.
    SharedEntries get(std::string_view path, CacheClock::time_point now = CacheClock::now());
    // Records a pending listing of `path`, replacing any record of it.
    FtpListingTicket begin(std::string_view path, CacheClock::time_point now = CacheClock::now());
    // Stores the listing when its pending record is still there.
    void complete(FtpListingTicket ticket, SharedEntries listing, CacheClock::time_point now = CacheClock::now());
    // Drops the records of the path's parent, of the path and of everything
    // below it, comparing lower-cased (a server that tells case apart may lose
    // more listings than needed, never fewer).
    void invalidate(std::string_view path);
    // Forgets every record; tickets keep counting.
    void clear() { records_.clear(); }

private:
    struct Record {
        std::string path;
        CacheClock::time_point stamp;
        FtpListingTicket ticket = 0;
        SharedEntries listing;  // null while pending
    };
    std::deque<Record> records_;  // least recently used first
    FtpListingTicket next_ticket_ = 0;
};

// A cache with the lock that guards it, as a session holds it.
struct LockedListingCache {
    std::mutex mutex;
    FtpListingCache cache;
};

}  // namespace varnwick
