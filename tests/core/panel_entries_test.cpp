// Listings that share unchanged entries with the listing shown before them.
#include <gtest/gtest.h>

#include "core/panel_entries.hpp"

namespace varnwick {
namespace {

FileEntry file(const std::string& name, std::uint64_t size = 1) {
    EntryInfo info;
    info.size = size;
    return entry_from_info(name, name, "/f/" + name, info);
}

FileEntry folder(const std::string& name) {
    EntryInfo info;
    info.is_dir = true;
    return entry_from_info(name, name, "/f/" + name, info);
}

std::vector<std::string> names(const EntryList& list) {
    std::vector<std::string> out;
    for (const FileEntry& e : list) out.push_back(e.name);
    return out;
}

// A refresh of `earlier` that keeps the positions in `shared` and adds `made`.
EntryList refreshed(const EntryList& earlier, const std::vector<std::uint32_t>& shared,
                    std::vector<FileEntry> made = {}) {
    SharingListing items;
    for (std::uint32_t position : shared) items.add_earlier(position);
    for (FileEntry& e : made) items.add_fresh(std::move(e));
    return EntryList(std::move(items), earlier, std::nullopt, Language::English);
}

bool lives_in(const FileEntry& e, const EntryList& list) {
    for (const FileEntry& x : list)
        if (&x == &e) return true;
    return false;
}

TEST(EntrySharing, AWrittenSizeNeverReachesTheOtherListing) {
    const EntryList shown({folder("d"), file("a", 5), file("b", 6)});
    EntryList next = refreshed(shown, {0, 1}, {file("c", 7)});
    EXPECT_EQ(names(next), (std::vector<std::string>{"d", "a", "c"}));
    EXPECT_EQ(&next[0], &shown[0]);  // shared, not copied

    // The new listing measures its folder while the old one is on screen.
    EXPECT_EQ(next.set_size(0, 99), 0u);
    EXPECT_EQ(next.set_size(0, 100), 99u);
    EXPECT_EQ(next[0].size, 100u);
    EXPECT_EQ(next.store().sizes[0], 100u);
    EXPECT_EQ(next.store().edited.size(), 1u);
    EXPECT_EQ(shown[0].size, 0u);

    // And the old one, once shared, changes only itself.
    EntryList still_shown = shown;
    still_shown.set_size(0, 42);
    EXPECT_EQ(shown[0].size, 42u);
    EXPECT_EQ(next[0].size, 100u);
    EXPECT_EQ(next[1].size, 5u);
    EXPECT_EQ(next.store().selectable_bytes, 100u + 5 + 7);

    // An entry made for a listing nobody shares is written in place.
    EntryList alone({folder("e")});
    const FileEntry* before = &alone[0];
    alone.set_size(0, 3);
    EXPECT_EQ(&alone[0], before);
    EXPECT_EQ(alone[0].size, 3u);
}

TEST(EntrySharing, MostlyGoneBlocksAreCopiedAndBlocksStayFew) {
    std::vector<FileEntry> many;
    for (int i = 0; i < 100; ++i) many.push_back(file("n" + std::to_string(i), i));
    EntryList first(std::move(many));

    // Ten of a hundred still shown: they are copied and the old block is let go.
    EntryList few = refreshed(first, {0, 10, 20, 30, 40, 50, 60, 70, 80, 99}, {file("x")});
    EXPECT_TRUE(few.store().kept.empty());
    EXPECT_FALSE(lives_in(few[0], first));
    first = EntryList();
    EXPECT_EQ(names(few),
              (std::vector<std::string>{"n0", "n10", "n20", "n30", "n40", "n50", "n60", "n70", "n80", "n99", "x"}));
    EXPECT_EQ(few[9].size, 99u);

    // Refresh after refresh, each adding one entry and keeping all: the
    // blocks a listing holds stay few, and every entry stays as it was.
    EntryList list = std::move(few);
    for (int round = 0; round < 10; ++round) {
        std::vector<std::uint32_t> all(list.size());
        for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
        const std::vector<std::string> before = names(list);
        EntryList next = refreshed(list, all, {file("r" + std::to_string(round))});
        EXPECT_LE(next.store().kept.size(), 3u);
        std::vector<std::string> expected = before;
        expected.push_back("r" + std::to_string(round));
        EXPECT_EQ(names(next), expected);
        EXPECT_EQ(names(list), before);
        list = std::move(next);
    }
    EXPECT_EQ(list.size(), 21u);
    EXPECT_EQ(list[9].size, 99u);
}

// The order a refresh makes from the order on screen is the order a whole
// sort gives, also among entries that compare equal.
TEST(EntrySharing, OrderMadeFromTheEarlierOrderEqualsAWholeSort) {
    std::vector<FileEntry> items;
    for (int i = 0; i < 60; ++i) {
        // Names that differ only in case tie under every key.
        const std::string name = (i % 3 == 0 ? "F" : "f") + std::to_string(i / 3 % 7) + (i % 2 ? ".txt" : ".jpg");
        items.push_back(i % 10 == 0 ? folder(name) : file(name, i % 4));
        items.back().os_name += "#" + std::to_string(i);
    }
    const EntryList shown(items, parent_entry("/"));
    std::vector<std::uint32_t> kept;
    for (std::uint32_t i = 0; i < shown.store().listed.size(); ++i)
        if (i % 7 != 3) kept.push_back(i);
    std::vector<FileEntry> made = {file("f2.txt", 1), file("F2.txt", 3), folder("f0.jpg"), file("a", 0)};
    for (const SortKey key : {SortKey::Name, SortKey::Size, SortKey::Type, SortKey::Extension}) {
        for (const bool ascending : {true, false}) {
            const auto earlier_order = listing_order(shown.store().listed, true, key, ascending);
            SharingListing listing;
            std::vector<std::uint32_t> from_earlier;
            // The new ones come between the kept ones, as a folder lists them.
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (k % 12 == 5 && k / 12 < made.size()) {
                    listing.add_fresh(made[k / 12]);
                    from_earlier.push_back(kNotEarlier);
                }
                listing.add_earlier(kept[k]);
                from_earlier.push_back(kept[k]);
            }
            const EntryList next(std::move(listing), shown, parent_entry("/"), Language::English);
            const auto merged = listing_order_after(next.store(), from_earlier, earlier_order, key, ascending);
            ASSERT_TRUE(merged.has_value());
            EXPECT_EQ(*merged, listing_order(next.store().listed, true, key, ascending))
                << static_cast<int>(key) << " " << ascending;

            // Shared entries listed in another order: ties could differ.
            std::vector<std::uint32_t> swapped = from_earlier;
            std::swap(swapped[0], swapped[1]);
            EXPECT_FALSE(listing_order_after(next.store(), swapped, earlier_order, key, ascending).has_value());
        }
    }
    // An earlier order that no longer fits its entries is not used.
    std::vector<std::uint32_t> all(shown.store().listed.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    SharingListing same;
    for (std::uint32_t i : all) same.add_earlier(i);
    const EntryList next(std::move(same), shown, parent_entry("/"), Language::English);
    std::vector<std::uint32_t> stale = listing_order(shown.store().listed, true, SortKey::Size, true);
    std::swap(stale[1], stale.back());
    EXPECT_FALSE(listing_order_after(next.store(), all, stale, SortKey::Size, true).has_value());
}

TEST(EntrySharing, ListingsOfAnotherLanguageOfferNothing) {
    const EntryList shown({file("a.txt")}, std::nullopt, Language::English);
    EXPECT_TRUE(ReusableEntries(shown, Language::English).find("/f/a.txt").has_value());
    EXPECT_FALSE(ReusableEntries(shown, Language::Russian).find("/f/a.txt").has_value());
    EXPECT_FALSE(ReusableEntries(EntryList(), Language::English).offers_any());
}

}  // namespace
}  // namespace varnwick
