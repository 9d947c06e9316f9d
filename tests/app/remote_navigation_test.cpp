// A pane reaches an FTP server the way the running program does: through
// the provider and the remote layer, once a session for the server exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app_test_support.hpp"
#include "domain/language.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"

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
    ASSERT_FALSE(tab().listing_error) << *tab().listing_error;
    EXPECT_EQ(tab().location, *start);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "Фото", "readme.txt"}));

    run(Command::with_path(CommandId::Navigate, *start + "/Фото"));
    ASSERT_FALSE(tab().listing_error) << *tab().listing_error;
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "a.txt"}));
    run(Command(CommandId::GoUp));
    EXPECT_EQ(tab().location, *start);
}

}  // namespace
}  // namespace varnwick
