// Folders large enough that the panel orders and filters them on workers and
// works on its marks in bulk: what the user sees must be what the small-list
// rules give, only without holding the interface thread.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/panel.hpp"
#include "panel_fake_provider.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;

constexpr int kItems = static_cast<int>(kBackgroundViewEntries) + 900;

struct BigFolder {
    std::shared_ptr<FakeProvider> fs = std::make_shared<FakeProvider>();
    PanelServices services;

    BigFolder() {
        services.provider = fs;
        for (int i = 0; i < kItems; ++i) {
            // Listed in an order unlike any sort order; sizes repeat.
            const int k = (i * 7919) % kItems;
            const bool dir = k % 9 == 0;
            fs->add("/big", {(dir ? "d" : "f") + std::to_string(k) + (k % 3 ? ".txt" : ".jpg"), dir,
                             dir ? 0u : static_cast<std::uint64_t>(k % 97), false, 1000 + k % 13});
        }
    }
    Panel open() {
        Panel p = panel_new("/big", false, services);
        settle(p);
        return p;
    }
    static void settle(Panel& p) {
        for (int i = 0; i < 2000 && (p.listing || p.view); ++i) {
            panel_poll(p, false);
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(p.listing || p.view);
    }
};

bool shown_in_order(const Panel& p) {
    for (std::size_t k = 1; k < p.visible.size(); ++k) {
        if (entry_compare(p.entries[p.visible[k - 1]], p.entries[p.visible[k]], p.sort_key, p.sort_ascending) > 0)
            return false;
    }
    return true;
}

std::string cursor_name(const Panel& p) { return p.cursor_entry() ? p.cursor_entry()->name : "<none>"; }

// A Ctrl+click on the row of `name`.
void toggle_mark(Panel& p, const std::string& name) {
    auto row = find_shown_name(p.entries, p.visible, name);
    ASSERT_TRUE(row.has_value()) << name;
    panel_toggle_selection(p, *row);
}

TEST(PanelLarge, ResortRunsOnAWorkerWhileTheOldOrderStaysShown) {
    BigFolder big;
    Panel p = big.open();
    ASSERT_EQ(p.entries.size(), static_cast<std::size_t>(kItems) + 1);
    ASSERT_TRUE(shown_in_order(p));
    panel_focus_name(p, "f1234.txt");
    const auto before = p.visible;

    p.sort_key = SortKey::Size;
    p.sort_ascending = false;
    panel_resort(p);
    ASSERT_TRUE(p.view.has_value());
    EXPECT_EQ(p.visible, before);  // nothing changes until a frame takes the new order
    EXPECT_EQ(cursor_name(p), "f1234.txt");

    // The user moves the cursor meanwhile: it stays where it was put.
    panel_focus_name(p, "f2001.jpg");
    BigFolder::settle(p);
    EXPECT_TRUE(shown_in_order(p));
    EXPECT_TRUE(p.entries[p.visible[0]].is_parent);
    EXPECT_EQ(cursor_name(p), "f2001.jpg");

    // A filter asked for while a re-sort is on its way keeps the new order.
    p.sort_key = SortKey::Name;
    panel_resort(p);
    p.filter_text = "7";
    panel_refilter(p);
    BigFolder::settle(p);
    EXPECT_TRUE(shown_in_order(p));
    EXPECT_FALSE(p.visible.empty());
    for (std::uint32_t i : p.visible) {
        if (!p.entries[i].is_parent) EXPECT_NE(p.entries[i].name.find('7'), std::string::npos);
    }
}

TEST(PanelLarge, BulkMarksAgreeWithACountOfTheEntries) {
    // The count and the sum the status line shows, counted one by one.
    auto counted = [](const Panel& p) {
        std::pair<std::size_t, std::uint64_t> c{0, 0};
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            if (!p.selection.contains(i)) continue;
            EXPECT_FALSE(p.entries[i].is_parent);
            ++c.first;
            c.second += p.entries[i].size;
        }
        return c;
    };
    BigFolder big;
    for (const char* filter : {"", ".jpg"}) {
        Panel p = big.open();
        p.filter_text = filter;
        panel_refilter(p);
        BigFolder::settle(p);
        panel_select_range(p, 0, 40);  // ".." too when it is shown
        const std::size_t first = p.selection.size();
        const std::size_t shown_files = p.visible.size() - 1;  // ".." is shown with a filter too

        panel_invert_selection(p);
        EXPECT_EQ(p.selection.size(), shown_files - first) << filter;
        EXPECT_EQ(counted(p), std::make_pair(p.selection.size(), p.selection.bytes())) << filter;

        panel_select_all(p);
        EXPECT_EQ(p.selection.size(), shown_files) << filter;
        EXPECT_EQ(counted(p), std::make_pair(p.selection.size(), p.selection.bytes())) << filter;

        // With a filter, marks hidden by it survive a filter change and the
        // second select all clears them too.
        p.filter_text.clear();
        panel_refilter(p);
        BigFolder::settle(p);
        EXPECT_EQ(p.selection.size(), shown_files) << filter;
        p.filter_text = filter;
        panel_refilter(p);
        BigFolder::settle(p);
        panel_select_all(p);
        EXPECT_TRUE(p.selection.empty()) << filter;
        EXPECT_EQ(p.selection.bytes(), 0u) << filter;
    }
}

TEST(PanelLarge, RefreshCarriesMarksOverByNameAndKeepsMarksMadeWhileReading) {
    BigFolder big;
    Panel p = big.open();
    panel_select_all(p);
    toggle_mark(p, "f10.txt");
    big.fs->remove("/big", "f20.txt");
    big.fs->add("/big", {"new.txt", false, 5});

    // Marks set while the folder is read are not lost: it is read again.
    big.fs->list_gate.close();
    const int lists = big.fs->list_calls;
    panel_refresh(p);
    toggle_mark(p, "f11.txt");
    panel_focus_name(p, "f11.txt");  // waits for the listing
    big.fs->list_gate.open();
    BigFolder::settle(p);
    EXPECT_EQ(big.fs->list_calls, lists + 2);

    std::set<std::string> marked;
    for (const auto& os : panel_targets(p)) marked.insert(os);
    EXPECT_EQ(marked.size(), static_cast<std::size_t>(kItems) - 3);  // all but f10, f11 and the deleted f20
    EXPECT_FALSE(marked.count("/big/f10.txt"));
    EXPECT_FALSE(marked.count("/big/f11.txt"));
    EXPECT_FALSE(marked.count("/big/new.txt"));  // not listed when everything was marked
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (p.selection.contains(i)) bytes += p.entries[i].size;
    EXPECT_EQ(p.selection.bytes(), bytes);
    EXPECT_EQ(cursor_name(p), "f11.txt");
}

TEST(PanelLarge, FolderSizesWaitUntilNoWorkerReadsTheEntries) {
    BigFolder big;
    big.fs->set_folder_size("/big/d0.jpg", {4096, 0});
    Panel p = big.open();
    panel_focus_name(p, "d0.jpg");
    ASSERT_EQ(cursor_name(p), "d0.jpg");
    panel_toggle_selection(p, p.cursor);
    const std::uint32_t d0 = p.visible[p.cursor];
    const std::uint64_t marked_before = p.selection.bytes();
    {
        // A worker (a re-sort, say) reads the entries: the size must wait.
        EntryList::Reading reading(p.entries);
        ASSERT_EQ(panel_start_folder_sizes(p, false), 1u);
        for (int i = 0; i < 500 && p.folder_sizes.running(); ++i) {
            panel_poll(p, false);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(p.entries[d0].size, 0u);
    }
    panel_poll(p, false);
    EXPECT_EQ(p.entries[d0].size, 4096u);
    EXPECT_EQ(p.selection.bytes(), marked_before + 4096);
}

}  // namespace
}  // namespace varnwick
