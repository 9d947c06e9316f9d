/*
 * Keeps listings in a deque ordered by use, bounded by record count and by total entries. begin
 * leaves a pending record, complete swaps it for the listing, and get serves it while fresh.
 * Removing a pending record is enough to make a late complete do nothing.
 */
#include "infra/remote/listing_cache.hpp"

#include <algorithm>

#include "domain/unicode_text.hpp"

namespace varnwick {

SharedEntries FtpListingCache::get(std::string_view path, CacheClock::time_point now) {
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.listing && r.path == path; });
    if (it == records_.end()) return nullptr;
    Record record = std::move(*it);
    // Taken out first, so an expired record is gone and a fresh one moves to the back. Its stamp
    // stays, so serving does not prolong its life.
    records_.erase(it);
    // A clock that reads earlier than the stamp counts as fresh.
    if (now > record.stamp && now - record.stamp >= kLifetime) return nullptr;
    SharedEntries listing = record.listing;
    records_.push_back(std::move(record));
    return listing;
}

FtpListingTicket FtpListingCache::begin(std::string_view path, CacheClock::time_point now) {
    // This also drops a pending record of the path, so the older ticket can no longer store
    // anything.
    std::erase_if(records_, [&](const Record& r) { return r.path == path; });
    if (records_.size() >= kMaxRecords) records_.pop_front();
    const FtpListingTicket ticket = ++next_ticket_;
    records_.push_back(Record{std::string(path), now, ticket, nullptr});
    return ticket;
}

void FtpListingCache::complete(FtpListingTicket ticket, SharedEntries listing, CacheClock::time_point now) {
    auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.ticket == ticket; });
    if (it == records_.end()) return;
    Record record = std::move(*it);
    records_.erase(it);
    if (!listing || listing->size() > kMaxEntries) return;
    std::size_t held = 0;
    for (const Record& r : records_) held += r.listing ? r.listing->size() : 0;
    // Evicts from the front until the new listing fits: with 90,000 entries held and 20,000
    // coming, at least 10,000 must go. Pending records count as zero but may be evicted too.
    while (!records_.empty() && held + listing->size() > kMaxEntries) {
        held -= records_.front().listing ? records_.front().listing->size() : 0;
        records_.pop_front();
    }
    record.stamp = now;
    record.listing = std::move(listing);
    records_.push_back(std::move(record));
}

void FtpListingCache::invalidate(std::string_view path) {
    const std::string lower = full_lower(path);
    const auto slash = lower.rfind('/');
    // The parent of /a/b is /a, and that of /a is the root.
    const std::string parent = slash == std::string::npos || slash == 0 ? std::string("/") : lower.substr(0, slash);
    std::erase_if(records_, [&](const Record& r) {
        const std::string p = full_lower(r.path);
        // The slash test keeps /ab when /a is invalidated.
        return p == parent || p == lower ||
               (p.size() > lower.size() && p.compare(0, lower.size(), lower) == 0 && p[lower.size()] == '/');
    });
}

}  // namespace varnwick
