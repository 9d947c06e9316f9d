/*
 * Runs commands through execute_command on a headless App and checks what they leave behind: the
 * open dialog, the toast, the tab's location, the queue panel. The fixture makes a new App for
 * each test and hands the same FakeWindow to its commands, so requests to the window can be
 * counted. One test builds its own App on file services with a fake server backend, which then
 * answers whether a server is connected, while a file on disk answers whether a path is a
 * container. The last tests cover commands that wait in a queue until run_pending_commands or a
 * drawn frame runs them.
 */
#include "app/commands/command_executor.hpp"

#include <gtest/gtest.h>

#include "app/app_panes.hpp"
#include "app/commands/command_rules.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "infra/services/file_services.hpp"
#include "platform/local_fs_temp_tree.hpp"

namespace varnwick {
namespace {

using test::FakeWindow;

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts compared below are the English ones and other tests switch the language, so it
        // is set again for each test.
        set_language(Language::English);
        app = test::make_test_app();
    }
    // Draws no frame, so a check after it sees only what the command did before returning.
    void run(Command c) { execute_command(*app, std::move(c), window); }

    // Declared first, so it exists before the App and is destroyed after it.
    test::HeadlessUi ui;
    std::unique_ptr<App> app;
    FakeWindow window;
};

TEST_F(ExecutorTest, RefusedCommandOnlyChangesTheNotification) {
    app->queue_panel_open = false;  // the test App starts at This PC
    // The refusal may leave no other trace: no dialog opens and no job is queued.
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
    // "\\\\nas" names a host alone and so lists its shares, while "\\\\nas\\share" is a plain
    // folder. An mtp location sets two facts, server and mtp. An image on an FTP server sets the
    // image fact and not the server one.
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
    // The tab must not move before there is a connection: it stays at This PC, whose location is
    // the empty text.
    EXPECT_EQ(app->panes[0].tabs[0].location, "");

    app->dialog = std::monostate{};
    run(Command::with_path(CommandId::Navigate, "mtp://Pixel 7/Internal"));
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Device “Pixel 7” is not connected");
    EXPECT_TRUE(app->toast.is_error);

    // A disk image asks for the server, or the device, that holds it.
    app->toast.message.clear();
    run(Command::with_path(CommandId::Navigate, "d64+mtp://Phone/Card/disk.d64"));
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Device “Phone” is not connected");
    run(Command::with_path(CommandId::Navigate, "d64+sftp://user@host/srv/disk.d81"));
    EXPECT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));
    EXPECT_EQ(app->panes[0].tabs[0].location, "");
}

// A server backend with one connected server and nothing on it.
struct OneConnectedServer final : RemoteBackend {
    // Both listings succeed with no entries, so the backend gives a navigation no reason to fail.
    Result<std::vector<FileEntry>> remote_list_fresh(const Location&, const CancelFlag&) const override {
        return std::vector<FileEntry>{};
    }
    Result<std::vector<FileEntry>> remote_list_folder(const Location&, const CancelFlag&, bool) const override {
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> remote_metadata(const Location&) const override { return std::nullopt; }
    std::optional<Message> remote_check_folder(const Location&) const override { return std::nullopt; }
    std::optional<VolumeSpace> remote_free_space(const Location&) const override { return std::nullopt; }
    std::optional<FolderSize> remote_folder_size(const Location&, const CancelFlag&) const override {
        return std::nullopt;
    }
    std::vector<Location> mtp_device_roots() const override { return {}; }
    // Only the host decides, not the user or the port: user@connected is connected, user@other is
    // not.
    bool server_is_connected(const RemoteServer& server) const override { return server.host == "connected"; }
};

TEST(ExecutorBackends, ConnectionsAndContainersAreAnsweredByTheInstalledBackends) {
    set_language(Language::English);
    // Declared before the App, so the tree outlives it.
    testing::TempTree t;
    // In a folder no pane lists, so only a look at the disk finds it.
    t.dir("images");
    const std::string image = t.file("images/disk.d64", 174848);
    auto app = test::make_test_app(
        t.root(), {"/"}, fs_services_create(RepaintNotifier(), {.remote = std::make_shared<OneConnectedServer>()}));
    FakeWindow window;

    execute_command(*app, Command::with_path(CommandId::Navigate, "sftp://user@connected/srv"), window);
    EXPECT_FALSE(dialog_open(app->dialog)) << "a connected server needs no connect dialog";
    // Checked with no frame and no wait in between, so Navigate has to set the location before it
    // returns.
    EXPECT_EQ(active_tab(*app).location, "sftp://user@connected/srv");
    execute_command(*app, Command::with_path(CommandId::Navigate, "sftp://user@other/srv"), window);
    EXPECT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));

    // The image is a container once the file services have looked at it.
    EXPECT_FALSE(folder_facts_of(*app, image).inside_container);
    // Called for its effect as well as its answer: the facts asked for just before it did not yet
    // know the container.
    ASSERT_TRUE(app->services.files->split_archive_location(image));
    const FolderFacts facts = folder_facts_of(*app, image);
    EXPECT_TRUE(facts.inside_container);
    EXPECT_TRUE(facts.c64_image);
    // A container and a C64 image, but not an editable archive: with these facts the folder rules
    // refuse Delete and point to F5.
    EXPECT_FALSE(facts.editable_archive);
}

TEST_F(ExecutorTest, ViewAndWindowCommands) {
    run(Command(CommandId::ToggleQueue));
    EXPECT_TRUE(app->queue_panel_open);
    run(Command(CommandId::ToggleQueue));
    EXPECT_FALSE(app->queue_panel_open);

    // Sides are 0 and 1, so 2 names no pane and nothing may open.
    run(Command::edit_columns(2));
    EXPECT_FALSE(dialog_open(app->dialog));
    run(Command::edit_columns(1));
    ASSERT_TRUE(std::holds_alternative<ColumnsDialog>(app->dialog));
    EXPECT_EQ(std::get<ColumnsDialog>(app->dialog).state.side, 1u);

    // The columns dialog is still open here; the App holds one dialog at a time, so the filter
    // dialog takes its place.
    run(Command(CommandId::FocusSearch));
    ASSERT_TRUE(std::holds_alternative<FilterDialog>(app->dialog));
    EXPECT_TRUE(std::get<FilterDialog>(app->dialog).focus_request);

    struct Case {
        CommandId id;
        // The dialog types differ, but each dialog_is<T> has this same signature, so one table can
        // hold them.
        bool (*opened)(const DialogState&);
    };
    for (Case c :
         {Case{CommandId::Help, dialog_is<HelpDialog>}, Case{CommandId::About, dialog_is<AboutDialog>},
          Case{CommandId::Changelog, dialog_is<ChangelogDialog>},
          Case{CommandId::OpenSettings, dialog_is<SettingsDialog>}, Case{CommandId::FindFiles, dialog_is<FindDialog>},
          Case{CommandId::FindDuplicates, dialog_is<DuplicatesDialog>}}) {
        // No reset between rounds: each command has to replace the dialog left by the one before.
        run(Command(c.id));
        EXPECT_TRUE(c.opened(app->dialog)) << command_name(c.id);
    }
}

TEST_F(ExecutorTest, QuitAsksTheWindowToCloseWithoutTray) {
    run(Command(CommandId::Quit));
    EXPECT_TRUE(app->close_requested);
    EXPECT_EQ(window.close_requests, 1);
}

TEST_F(ExecutorTest, PendingCommandsRunInIssueOrder) {
    // The order shows in the result: Help and About both open a dialog, and About is left only if
    // it ran last.
    app->pending_commands = {Command(CommandId::ToggleQueue), Command(CommandId::Help), Command(CommandId::About)};
    EXPECT_TRUE(run_pending_commands(*app, window));
    EXPECT_TRUE(app->pending_commands.empty());
    EXPECT_TRUE(app->queue_panel_open);
    EXPECT_TRUE(std::holds_alternative<AboutDialog>(app->dialog));
    // With the queue empty there is nothing to run, and the answer is false.
    EXPECT_FALSE(run_pending_commands(*app, window));
}

// The last command that used to answer "not available yet" opens its window
// now; closing it gives the keys back to the panes.
TEST_F(ExecutorTest, TheUltimateDialogCommandOpensItsWindowAndClosingItGivesTheKeysBack) {
    app = test::make_test_app(test::private_home());
    app->toast = Toast{};
    // Queued as a shortcut, so the drawn frame runs it and not a direct call.
    app->shortcut_commands.push_back(Command::ultimate_dialog(std::nullopt));
    ui.frame(*app, window);
    EXPECT_NE(app->toast.message, "This action is not available yet");
    EXPECT_TRUE(dialog_open(app->dialog));
    app->dialog = std::monostate{};
    const unsigned before = app->active_side;
    // Goes through the frame as well: if the closed dialog still held the keys, active_side would
    // not change.
    app->shortcut_commands.emplace_back(CommandId::OtherPane);
    ui.frame(*app, window);
    EXPECT_NE(app->active_side, before);
}

}  // namespace
}  // namespace varnwick
