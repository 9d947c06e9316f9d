/*
 * Pins down when two commands count as equal and how their payloads are read back. Commands come
 * from the constructor or from named factories such as with_path and zip, and equality takes in
 * both the id and the payload, with paths compared by component instead of by text. The last test
 * reads payloads through the accessors and fixes the names and numbers of some ids.
 */
#include <gtest/gtest.h>

#include "domain/command.hpp"

using namespace varnwick;

TEST(Command, EqualityComparesIdAndPayload) {
    EXPECT_EQ(Command(CommandId::Copy), Command(CommandId::Copy));
    EXPECT_NE(Command(CommandId::Edit), Command(CommandId::EditBuiltin));
    EXPECT_NE(Command::zip(ArchiveFormat::Zip), Command::zip(ArchiveFormat::SevenZip));
    // A bare Zip command carries the Zip format by default, so it equals the one built with that
    // format spelled out.
    EXPECT_EQ(Command(CommandId::Zip), Command::zip(ArchiveFormat::Zip));
    EXPECT_EQ(Command::move_cursor(-3), Command::move_cursor(-3));
    EXPECT_NE(Command::move_cursor(-3), Command::move_cursor(3));
    EXPECT_NE(Command::edit_columns(0), Command::edit_columns(1));
    EXPECT_TRUE(Command().is_none());
    EXPECT_EQ(Command(), Command(CommandId::None));
}

TEST(Command, PathsCompareComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Repeated and trailing separators drop out and both kinds of slash separate, but letter case,
    // a leading root and the doubled start of a network path count.
    const Case cases[] = {
        {"/home/user/docs", "/home/user/docs/", true},
        {"C:\\Work", "C:\\Work\\", true},
        {"C:\\Work\\a", "C:/Work/a", true},
        {"/home//user", "/home/user", true},
        {"/home/User", "/home/user", false},
        {"/home/user", "home/user", false},
        {"\\\\server\\share", "\\server\\share", false},
        {"", "", true},
        {"", "/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Command::with_path(CommandId::Navigate, c.a) == Command::with_path(CommandId::Navigate, c.b), c.same)
            << c.a << " vs " << c.b;
    }
    EXPECT_NE(Command::with_path(CommandId::Navigate, "/a"), Command::with_path(CommandId::OpenInNewTab, "/a"));
    EXPECT_EQ(Command::ultimate_dialog(std::nullopt), Command::ultimate_dialog(std::nullopt));
    EXPECT_NE(Command::ultimate_dialog(std::nullopt), Command::ultimate_dialog("/a.prg"));
    // Paths inside a list follow the same rule: the trailing slash of /b.d64/ makes no difference.
    EXPECT_EQ(Command::create_disk_set({"/a.d64", "/b.d64/"}), Command::create_disk_set({"/a.d64", "/b.d64"}));
    EXPECT_NE(Command::create_disk_set({"/a.d64"}), Command::create_disk_set({"/a.d64", "/b.d64"}));
    EXPECT_EQ(Command::open_in_other_pane(1, "/x/"), Command::open_in_other_pane(1, "/x"));
    EXPECT_NE(Command::open_in_other_pane(0, "/x"), Command::open_in_other_pane(1, "/x"));
}

TEST(Command, PayloadsReadBack) {
    const UltimateEndpointKey key{"u", "10.0.0.2", 80, 1};
    const Command run = Command::ultimate_file(CommandId::UltimatePlaySid, key, "/tune.sid");
    // endpoint() and path() give pointers, so each is asserted non-null before it is dereferenced.
    ASSERT_NE(run.endpoint(), nullptr);
    EXPECT_EQ(*run.endpoint(), key);
    ASSERT_NE(run.path(), nullptr);
    EXPECT_EQ(*run.path(), "/tune.sid");
    EXPECT_NE(run, Command::ultimate_file(CommandId::UltimateRunCartridge, key, "/tune.sid"));

    const Command action = Command::ultimate_pane_action(key, PaneMenuAction{2, 1, ""});
    EXPECT_EQ(action.action()->kind, 2);
    EXPECT_NE(action, Command::ultimate_pane_action(key, PaneMenuAction{2, 0, ""}));

    EXPECT_EQ(Command::move_cursor(-7).delta(), -7);
    EXPECT_EQ(Command(CommandId::Copy).delta(), std::nullopt);
    EXPECT_EQ(Command::open_in_other_pane(1, "/x").side(), 1u);
    EXPECT_EQ(Command::zip(ArchiveFormat::TarGz).format(), ArchiveFormat::TarGz);
    EXPECT_EQ(payload_kind(CommandId::UltimatePaneAction), PayloadKind::EndpointAndAction);
    EXPECT_EQ(command_name(CommandId::ToggleRegex), "ToggleRegex");
    // The numbers of these ids are pinned, so a new id that shifts one of them makes the test
    // fail.
    EXPECT_EQ(static_cast<int>(CommandId::ToggleRegex), 82);
    EXPECT_EQ(static_cast<int>(CommandId::OpenInOtherPane), 80);
    EXPECT_EQ(static_cast<int>(CommandId::Connect), 71);
}
