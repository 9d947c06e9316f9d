/*
 * Checks the rules of a cache of FTP folder listings: `begin` hands out a ticket and drops what
 * was stored for the path, `complete` stores a listing only if its ticket is still valid, and
 * `get` serves it while it is fresh. A change reported through `invalidate` takes away stored and
 * pending listings alike. Times are passed in as arguments, so ages are tested without sleeping.
 */
#include <gtest/gtest.h>

#include "infra/remote/listing_cache.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

SharedEntries listing_of(std::size_t n) {
    auto entries = std::make_shared<std::vector<FileEntry>>(n);
    return entries;
}

const CacheClock::time_point t0 = CacheClock::time_point(1000s);

void store(FtpListingCache& cache, const std::string& path, std::size_t n = 1, CacheClock::time_point at = t0) {
    cache.complete(cache.begin(path, at), listing_of(n), at);
}

TEST(FtpListingCache, PendingListingsAreNeverServedAndOnlyTheLatestTicketStores) {
    FtpListingCache cache;
    store(cache, "/a");
    ASSERT_NE(cache.get("/a", t0), nullptr);
    const FtpListingTicket first = cache.begin("/a", t0);
    EXPECT_EQ(cache.get("/a", t0), nullptr) << "a new listing replaces the stored one";
    const FtpListingTicket second = cache.begin("/a", t0);
    EXPECT_EQ(second, first + 1);
    // The older ticket finishes first, yet its five entries must not show up as the answer to the
    // newer request.
    cache.complete(first, listing_of(5), t0);
    EXPECT_EQ(cache.get("/a", t0), nullptr);
    cache.complete(second, listing_of(6), t0);
    ASSERT_NE(cache.get("/a", t0), nullptr);
    EXPECT_EQ(cache.get("/a", t0)->size(), 6u);
}

TEST(FtpListingCache, ChangeDuringListingKeepsItFromBeingStored) {
    FtpListingCache cache;
    const FtpListingTicket ticket = cache.begin("/a", t0);
    // The changed path is a file in `/a`, so the parent's listing, still under way, loses the
    // right to be stored.
    cache.invalidate("/a/uploaded.txt");
    cache.complete(ticket, listing_of(1), t0);
    EXPECT_EQ(cache.get("/a", t0), nullptr);
}

TEST(FtpListingCache, LifetimeIsCountedFromCompletionAndNotRenewed) {
    FtpListingCache cache;
    store(cache, "/a", 1, t0);
    // Served at 119 s and gone at 120 s: the read at 119 s must not restart the count.
    EXPECT_NE(cache.get("/a", t0 + 119s), nullptr);
    EXPECT_EQ(cache.get("/a", t0 + 120s), nullptr);
    EXPECT_EQ(cache.get("/a", t0 + 1s), nullptr) << "the expired record is gone";
    store(cache, "/b", 1, t0);
    EXPECT_NE(cache.get("/b", t0 - 5s), nullptr) << "a clock before the stamp counts as fresh";
}

TEST(FtpListingCache, LeastRecentlyUsedRecordLeavesFirst) {
    FtpListingCache cache;
    // 32 records fit; `begin` for a 33rd path already takes a place, and as `/f0` was just read,
    // `/f1` is the oldest.
    for (int i = 0; i < 32; ++i) store(cache, "/f" + std::to_string(i));
    ASSERT_NE(cache.get("/f0", t0), nullptr);  // now the most recent
    (void)cache.begin("/new", t0);
    EXPECT_NE(cache.get("/f0", t0), nullptr);
    EXPECT_EQ(cache.get("/f1", t0), nullptr);
    EXPECT_NE(cache.get("/f2", t0), nullptr);
}

TEST(FtpListingCache, EntryLimitDropsOldListingsAndRefusesOversizedOnes) {
    FtpListingCache cache;
    // 60,000 + 30,000 + 20,000 is over the 100,000 entries allowed in all, so the oldest, `/a`,
    // goes and 50,000 remain.
    store(cache, "/a", 60'000);
    store(cache, "/b", 30'000);
    store(cache, "/c", 20'000);
    EXPECT_EQ(cache.get("/a", t0), nullptr);
    EXPECT_NE(cache.get("/b", t0), nullptr);
    EXPECT_NE(cache.get("/c", t0), nullptr);
    store(cache, "/huge", 100'001);
    EXPECT_EQ(cache.get("/huge", t0), nullptr);
    EXPECT_NE(cache.get("/b", t0), nullptr) << "an oversized listing evicts nothing";
    store(cache, "/full", 100'000);
    EXPECT_NE(cache.get("/full", t0), nullptr);
    EXPECT_EQ(cache.get("/b", t0), nullptr);
    EXPECT_EQ(cache.get("/c", t0), nullptr);
}

TEST(FtpListingCache, InvalidationTakesParentPathAndSubtreeIgnoringCase) {
    struct Case {
        const char* changed;
        std::vector<std::string> kept;
    };
    // `/A/B` takes `/a`, `/a/b` and `/a/b/c`, but not `/a/bc`, which only shares its first
    // letters. `/` takes its own listing alone, and `/Ä` shows that case is ignored beyond ASCII.
    const Case cases[] = {
        {"/A/B", {"/", "/a/bc", "/x", "/ä"}},
        {"/", {"/a", "/a/b", "/a/b/c", "/a/bc", "/x", "/ä"}},
        {"/Ä", {"/a", "/a/b", "/a/b/c", "/a/bc", "/x"}},
        {"/x", {"/a", "/a/b", "/a/b/c", "/a/bc", "/ä"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        FtpListingCache cache;
        for (const char* p : {"/", "/a", "/a/b", "/a/b/c", "/a/bc", "/x", "/ä"}) store(cache, p);
        cache.invalidate(c.changed);
        std::vector<std::string> kept;
        // Paths are asked for in the order used by the `kept` lists, as the vectors are compared
        // element by element.
        for (const char* p : {"/", "/a", "/a/b", "/a/b/c", "/a/bc", "/x", "/ä"}) {
            if (cache.get(p, t0)) kept.push_back(p);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
}  // namespace varnwick
