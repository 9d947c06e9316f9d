// A pane reaches an FTP server the way the running program does: through
// the provider and the remote layer, once a session for the server exists.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/commands/open_commands.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/services/job_runner.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class RemoteNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }
    void TearDown() override { server.reset(); }
    Panel& tab() { return active_tab_mut(*app); }
    void run(Command c) {
        execute_command(*app, std::move(c), window);
        test::settle_listings(*app);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto i : tab().visible) out.push_back(tab().entries[i].name);
        return out;
    }

    test::TempFolder scratch_{"remote-nav"};
    std::string dir;
    std::optional<testing::Vsftpd> server;
    test::HeadlessUi ui;
    std::unique_ptr<App> app;
    test::FakeWindow window;
};

TEST_F(RemoteNavigationTest, TypedServerLocationListsThroughTheSession) {
    server.emplace(dir);
    fs::create_directory(server->root() + "/Фото");
    std::ofstream(server->root() + "/Фото/a.txt") << "hello";
    std::ofstream(server->root() + "/readme.txt") << "hi";
    app = test::make_test_app(dir);

    const Location unconnected = remote_url_with_path(server->server(), server->root());
    run(Command::with_path(CommandId::Navigate, unconnected));
    EXPECT_EQ(tab().location, dir) << "without a session the connect dialog is asked for instead";
    EXPECT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));
    app->dialog = std::monostate{};

    auto start = ftp_connect(server->server(), std::nullopt);
    ASSERT_TRUE(start.ok());
    run(Command::with_path(CommandId::Navigate, *start));
    ASSERT_FALSE(tab().listing_error) << word(*tab().listing_error);
    EXPECT_EQ(tab().location, *start);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Фото", "readme.txt"}));

    run(Command::with_path(CommandId::Navigate, *start + "/Фото"));
    ASSERT_FALSE(tab().listing_error) << word(*tab().listing_error);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "a.txt"}));
    run(Command(CommandId::GoUp));
    EXPECT_EQ(tab().location, *start);
}

// A typed server address whose names are not UTF-8 is still the server's:
// SFTP and FTP ask for the connection; a share, which cannot hold such a
// name, says so. None is looked for as a local folder.
TEST_F(RemoteNavigationTest, AddressesWithNamesThatAreNotUtf8StayTheServers) {
    app = test::make_test_app(dir);
    const std::pair<std::string, const char*> cases[] = {
        {"sftp://pi@127.0.0.1:1/home/\xCE\xF2\xF7\xB8\xF2", nullptr},
        {"ftp://u@127.0.0.1:1/a/\xff", nullptr},
        {"smb://nas4/photos/\xCE\xF2\xF7\xB8\xF2", "SMB cannot carry this name"},
        {"smb://nas4/photos/%FF", "SMB cannot carry this name"},
    };
    for (const auto& [typed, refusal] : cases) {
        SCOPED_TRACE(typed);
        app->toast = {};
        run(Command::with_path(CommandId::Navigate, typed));
        EXPECT_EQ(tab().location, dir);
        if (refusal) {
            EXPECT_NE(app->toast.message.find(refusal), std::string::npos) << app->toast.message;
        } else {
            EXPECT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));
            app->dialog = std::monostate{};
        }
    }
}

// A server folder holding a name whose bytes are not UTF-8 (CP1251, as an
// old disk wrote it), as a user meets it in the window: the rows show, F5
// copies that file to the other pane, Enter opens the folder so named, and
// F6 renames by the name's bytes.
class RawNamesInThePane : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        fs::create_directory(dir + "/ftp");
        fs::create_directory(dir + "/here");
        server.emplace(dir + "/ftp");
        served = server->root() + "/old disk";
        fs::create_directories(served + "/" + folder_name);
        testing::write_random_file(served + "/" + file_name, 90'000, 3);
        std::ofstream(served + "/Отчёт 📄.txt") << "emoji";
        std::ofstream(served + "/" + folder_name + "/inner.bin") << "inside";
        app = test::make_test_app(dir + "/here");
        app->job_starter = std::make_unique<FileJobStarter>(app->services.files);
        auto start = ftp_connect(server->server(), std::nullopt);
        ASSERT_TRUE(start.ok());
        folder_url = remote_join(*start, "old disk").value();
        execute_command(*app, Command::with_path(CommandId::Navigate, folder_url), window);
        test::settle_listings(*app);
        frames(2);
    }
    void TearDown() override {
        app.reset();
        if (server) ftp_disconnect(server->server());
        server.reset();
    }
    Panel& tab() { return active_tab_mut(*app); }
    std::set<std::string> shown_names() {
        std::set<std::string> out;
        for (const auto i : tab().visible) out.insert(tab().entries[i].name);
        return out;
    }
    void run_jobs() {
        for (int i = 0; i < 1000 && queue_has_unfinished(app->jobs); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frames();
        }
        ASSERT_FALSE(queue_has_unfinished(app->jobs));
    }

    const std::string file_name = "\xCE\xF2\xF7\xB8\xF2.doc";  // "Отчёт.doc"
    const std::string folder_name = "\xCF\xE0\xEF\xEA\xE0";    // "Папка"
    test::TempFolder scratch_{"raw-names"};
    std::string dir, served, folder_url;
    std::optional<testing::Vsftpd> server;
};

TEST_F(RawNamesInThePane, RowsShowAndF5EnterAndF6ActByTheBytes) {
    ASSERT_FALSE(tab().listing_error) << word(*tab().listing_error);
    EXPECT_EQ(tab().location, folder_url);
    EXPECT_EQ(shown_names(),
              (std::set<std::string>{"..", to_valid_utf8(folder_name), to_valid_utf8(file_name), "Отчёт 📄.txt"}));

    panel_focus_name(tab(), to_valid_utf8(file_name));
    command(CommandId::Copy);
    ASSERT_TRUE(std::holds_alternative<TransferDialog>(app->dialog));
    key(ImGuiKey_Enter);
    run_jobs();
    EXPECT_EQ(testing::sha256sum(dir + "/here/" + file_name), testing::sha256sum(served + "/" + file_name));

    // F6 with one item on a server renames it; the stem is selected and typed over.
    const std::string sum = testing::sha256sum(served + "/" + file_name);
    panel_focus_name(tab(), to_valid_utf8(file_name));
    command(CommandId::Rename);
    type("renamed");
    key(ImGuiKey_Enter);
    frames_until_closed();
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_FALSE(fs::exists(served + "/" + file_name));
    EXPECT_EQ(testing::sha256sum(served + "/renamed.doc"), sum);
    test::settle_listings(*app);

    panel_focus_name(tab(), to_valid_utf8(folder_name));
    activate_cursor_entry(*app, tab(), window.clock);
    test::settle_listings(*app);
    ASSERT_FALSE(tab().listing_error) << word(*tab().listing_error);
    EXPECT_EQ(tab().location, folder_url + "/" + folder_name);
    EXPECT_EQ(shown_names(), (std::set<std::string>{"..", "inner.bin"}));

    // Going up puts the cursor back on the folder left.
    command(CommandId::GoUp);
    test::settle_listings(*app);
    ASSERT_NE(tab().cursor_entry(), nullptr);
    EXPECT_EQ(tab().cursor_entry()->os_name, folder_url + "/" + folder_name);
}

}  // namespace
}  // namespace varnwick
