// The name dialog in a server folder as a user meets it: opened by its
// command in the real frame, typed into and confirmed with Enter; the action
// runs on a worker while the window keeps drawing, and the dialog closes or
// shows the refusal once the server answered. What happened is checked on
// the server's own folder on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/connect_error.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class NameDialogOnServer : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        fs::create_directory(dir + "/ftp");
        server.emplace(dir + "/ftp");
        root = server->root();
        std::ofstream(root + "/taken.txt") << "taken";
        app = test::make_test_app(dir);
        auto start = ftp_connect(server->server(), std::nullopt);
        ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        execute_command(*app, Command::with_path(CommandId::Navigate, *start), window);
        test::settle_listings(*app);
        ASSERT_EQ(active_tab_mut(*app).location, *start);
        frames(2);
    }
    void TearDown() override {
        app.reset();
        if (server) ftp_disconnect(server->server());
        server.reset();
    }

    InputDialog* dialog() { return std::get_if<InputDialog>(&app->dialog); }

    // Enter on the dialog: the answer goes to a worker at once, and the
    // frames go on until the dialog closes or shows a refusal.
    void submit() {
        ui.press(ImGuiKey_Enter);
        frames(1);
        ui.release();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_NE(dialog()->work, nullptr) << "the server action runs on a worker";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (dialog() && dialog()->work && std::chrono::steady_clock::now() < end) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frames(1);
    }
    // The dialog refused: its text, and Escape closes it.
    std::string refusal_then_escape() {
        if (!dialog()) return "(closed)";
        std::string text = dialog()->error.value_or("(no text)");
        key(ImGuiKey_Escape);
        return text;
    }

    test::TempFolder scratch_{"name-server"};
    std::string dir, root;
    std::optional<testing::Vsftpd> server;
};

TEST_F(NameDialogOnServer, NewFolderTwiceCreatesTheLevelsThenRefusesTheTakenName) {
    command(CommandId::NewFolder);
    ASSERT_NE(dialog(), nullptr);
    type("Папка 📁\\inner");
    submit();
    EXPECT_FALSE(dialog_open(app->dialog)) << (dialog() ? dialog()->error.value_or("") : "");
    EXPECT_TRUE(fs::is_directory(root + "/Папка 📁/inner"));
    EXPECT_EQ(cursor_name(), "Папка 📁");

    command(CommandId::NewFolder);
    type("Папка 📁");
    submit();
    EXPECT_EQ(refusal_then_escape(), "“Папка 📁” already exists");
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(NameDialogOnServer, NewFileAndRenameReachTheServerAndNeverReplace) {
    command(CommandId::NewFile);
    type("notes.txt");
    submit();
    EXPECT_FALSE(dialog_open(app->dialog));
    ASSERT_TRUE(fs::is_regular_file(root + "/notes.txt"));
    EXPECT_EQ(fs::file_size(root + "/notes.txt"), 0u);
    EXPECT_EQ(cursor_name(), "notes.txt");

    command(CommandId::NewFile);
    type("taken.txt");
    submit();
    EXPECT_EQ(refusal_then_escape(), "The file already exists");

    // The cursor is on notes.txt: its name without the extension is selected.
    command(CommandId::Rename);
    type("taken");
    submit();
    EXPECT_EQ(refusal_then_escape(), "“taken.txt” already exists");
    EXPECT_TRUE(fs::exists(root + "/notes.txt"));

    command(CommandId::Rename);
    type("Заметки");
    submit();
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_FALSE(fs::exists(root + "/notes.txt"));
    EXPECT_TRUE(fs::is_regular_file(root + "/Заметки.txt"));
    std::ifstream kept(root + "/taken.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
    EXPECT_EQ(cursor_name(), "Заметки.txt");
}

}  // namespace
}  // namespace varnwick
