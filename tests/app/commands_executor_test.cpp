#include "app/commands/command_executor.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_rules.hpp"
#include "app_test_support.hpp"
#include "domain/language.hpp"

namespace varnwick {
namespace {

using test::FakeWindow;

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        app = test::make_test_app();
    }
    void run(Command c) { execute_command(*app, std::move(c), window); }

    test::HeadlessUi ui;
    std::unique_ptr<App> app;
    FakeWindow window;
};

TEST_F(ExecutorTest, RefusedCommandOnlyChangesTheNotification) {
    app->queue_panel_open = false;  // the test App starts at This PC
    run(Command::zip(ArchiveFormat::Zip));
    EXPECT_EQ(app->toast.message, "Open a folder first");
    EXPECT_TRUE(app->toast.is_error);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_TRUE(app->jobs.jobs.empty());
}

TEST_F(ExecutorTest, FolderFactsFromTheLocationText) {
    struct Case {
        const char* location;
        bool this_pc, share_list, server, image, mtp;
    };
    const Case cases[] = {
        {"", true, false, false, false, false},
        {"/home/u", false, false, false, false, false},
        {"\\\\nas", false, true, false, false, false},
        {"\\\\nas\\share", false, false, false, false, false},
        {"sftp://host/dir", false, false, true, false, false},
        {"mtp://Phone/Card", false, false, true, false, true},
        {"d64+ftp://c64/disk.d64", false, false, false, true, false},
    };
    for (const auto& c : cases) {
        FolderFacts f = folder_facts_of(*app, c.location);
        EXPECT_EQ(f.this_pc, c.this_pc) << c.location;
        EXPECT_EQ(f.smb_share_list, c.share_list) << c.location;
        EXPECT_EQ(f.server, c.server) << c.location;
        EXPECT_EQ(f.ftp_disk_image, c.image) << c.location;
        EXPECT_EQ(f.mtp, c.mtp) << c.location;
    }
}

TEST_F(ExecutorTest, NavigateToAServerWithoutConnectionAsksToConnect) {
    run(Command::with_path(CommandId::Navigate, "sftp://user@host/srv"));
    EXPECT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));
    EXPECT_EQ(app->panes[0].tabs[0].location, "");

    app->dialog = std::monostate{};
    run(Command::with_path(CommandId::Navigate, "mtp://Pixel 7/Internal"));
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Device “Pixel 7” is not connected");
    EXPECT_TRUE(app->toast.is_error);
}

TEST_F(ExecutorTest, ViewAndWindowCommands) {
    run(Command(CommandId::ToggleQueue));
    EXPECT_TRUE(app->queue_panel_open);
    run(Command(CommandId::ToggleQueue));
    EXPECT_FALSE(app->queue_panel_open);

    run(Command::edit_columns(2));
    EXPECT_FALSE(dialog_open(app->dialog));
    run(Command::edit_columns(1));
    ASSERT_TRUE(std::holds_alternative<ColumnsDialog>(app->dialog));
    EXPECT_EQ(std::get<ColumnsDialog>(app->dialog).side, 1u);

    run(Command(CommandId::FocusSearch));
    ASSERT_TRUE(std::holds_alternative<FilterDialog>(app->dialog));
    EXPECT_TRUE(std::get<FilterDialog>(app->dialog).focus_request);

    struct Case {
        CommandId id;
        std::size_t variant;
    };
    for (Case c :
         {Case{CommandId::Help, 3}, Case{CommandId::About, 4}, Case{CommandId::Changelog, 5},
          Case{CommandId::OpenSettings, 7}, Case{CommandId::FindFiles, 19}, Case{CommandId::FindDuplicates, 20}}) {
        run(Command(c.id));
        EXPECT_EQ(app->dialog.index(), c.variant) << command_name(c.id);
    }
}

TEST_F(ExecutorTest, QuitAsksTheWindowToCloseWithoutTray) {
    run(Command(CommandId::Quit));
    EXPECT_TRUE(app->close_requested);
    EXPECT_EQ(window.close_requests, 1);
}

TEST_F(ExecutorTest, PendingCommandsRunInIssueOrder) {
    app->pending_commands = {Command(CommandId::ToggleQueue), Command(CommandId::Help), Command(CommandId::About)};
    EXPECT_TRUE(run_pending_commands(*app, window));
    EXPECT_TRUE(app->pending_commands.empty());
    EXPECT_TRUE(app->queue_panel_open);
    EXPECT_TRUE(std::holds_alternative<AboutDialog>(app->dialog));
    EXPECT_FALSE(run_pending_commands(*app, window));
}

TEST_F(ExecutorTest, CommandsWhoseWindowsAreNotBuiltSaySoAndChangeNothing) {
    app = test::make_test_app(test::private_home());
    const CommandId ids[] = {CommandId::Help,         CommandId::FindFiles,      CommandId::About,
                             CommandId::OpenSettings, CommandId::FindDuplicates, CommandId::ToggleQuickView,
                             CommandId::Connect,      CommandId::MultiRename};
    for (const CommandId id : ids) {
        app->toast = Toast{};
        app->shortcut_commands.emplace_back(id);
        ui.frame(*app, window);
        EXPECT_EQ(app->toast.message, "This action is not available yet") << command_name(id);
        EXPECT_FALSE(dialog_open(app->dialog)) << command_name(id);
        EXPECT_FALSE(app->quick_view_on) << command_name(id);
    }
    // Tab still switches the panes afterwards.
    const unsigned before = app->active_side;
    app->shortcut_commands.emplace_back(CommandId::OtherPane);
    ui.frame(*app, window);
    EXPECT_NE(app->active_side, before);
}

}  // namespace
}  // namespace varnwick
