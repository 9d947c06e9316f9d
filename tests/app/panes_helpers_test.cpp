/*
 * Exercises pane helpers on Panel values built in memory, with no folder read from disk. One test
 * reveals a new item through a filter, one decides where a blank disk image may be created, and
 * one shortens a context menu.
 */
#include "app/panes/pane_helpers.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

// The visible list holds indexes into entries. Filling it with all of them gives the state of a
// panel without a filter.
Panel listed(const std::string& location, std::initializer_list<const char*> names) {
    Panel p;
    p.location = location;
    std::vector<FileEntry> entries;
    for (const char* n : names) entries.push_back(entry_from_info(n, n, location + "/" + n, EntryInfo{}));
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    return p;
}

TEST(PanesHelpers, RevealNewItemClearsAHidingFilterOnly) {
    Panel p = listed("/work", {"alpha.txt", "beta.txt", "new.d64"});
    // Marks alpha.txt so that the check below can show that no selection is left after the reveal.
    panel_toggle_selection(p, 0);
    p.filter_text = "txt";
    panel_refilter(p);
    ASSERT_EQ(p.visible.size(), 2u);
    panel_reveal_new_item(p, "new.d64");
    EXPECT_TRUE(p.filter_text.empty());
    EXPECT_EQ(p.visible.size(), 3u);
    EXPECT_TRUE(p.selection.empty());
    // The cursor is a position in visible, not in entries, hence the double lookup.
    EXPECT_EQ(p.entries[p.visible[p.cursor]].name, "new.d64");

    Panel q = listed("/work", {"alpha.txt", "beta.txt", "gamma.txt"});
    q.filter_text = "txt";
    panel_refilter(q);
    panel_reveal_new_item(q, "gamma.txt");
    // gamma.txt already passes the filter, so the user's filter text stays.
    EXPECT_EQ(q.filter_text, "txt");
    EXPECT_EQ(q.entries[q.visible[q.cursor]].name, "gamma.txt");
}

TEST(PanesHelpers, WhereABlankDiskImageCanBeCreated) {
    FolderChecks checks;
    checks.inside_archive = [](const Location& l) { return l.find(".zip") != std::string::npos; };
    checks.ftp_has_ultimate = [](const RemoteServer& s) { return s.host == "c64"; };
    struct Case {
        const char* location;
        bool expected;
    };
    const Case cases[] = {
        {"", false},  // This PC
        {"/home/user", true},
        {"/home/user/a.zip/inner", false},
        {"\\\\server", false},    // an SMB server's list of shares
        {"ftp://u@c64/", false},  // the root of the Ultimate's server
        {"ftp://u@c64/Usb0", true},
        {"ftps://u@c64/Usb0", false},
        {"ftp://u@other/Usb0", false},
    };
    for (const auto& c : cases) {
        Panel p;
        p.location = c.location;
        EXPECT_EQ(panel_is_local_or_ultimate_folder(p, checks), c.expected) << c.location;
    }
    Panel found;
    found.location = "/home/user";
    // The same location was accepted above. Setting paths makes the panel a list of found items,
    // which is not one folder to create in.
    found.paths = std::vector<Location>{"/home/user/a"};
    EXPECT_FALSE(panel_is_local_or_ultimate_folder(found, checks));
}

TEST(PanesHelpers, MenuReduction) {
    const std::vector<CommandId> all{CommandId::Open, CommandId::View, CommandId::AddFavorite, CommandId::Delete,
                                     CommandId::Properties};
    const auto reduced = [&](bool parent) {
        std::vector<CommandId> items = all;
        menu_items_reduce(items, parent, [](CommandId id) { return Command(id); });
        return items;
    };
    // View and Delete go in both cases, and Properties goes as well when the parent flag is set.
    // The remaining items keep their order.
    EXPECT_EQ(reduced(false), (std::vector<CommandId>{CommandId::Open, CommandId::AddFavorite, CommandId::Properties}));
    EXPECT_EQ(reduced(true), (std::vector<CommandId>{CommandId::Open, CommandId::AddFavorite}));
}

}  // namespace
}  // namespace varnwick
