#include "app/connect/connect_dialog.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/app_panes.hpp"

#include "app/app_test_support.hpp"
#include "app/connect/server_book.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "platform/app_dirs.hpp"

namespace varnwick {
namespace {

// A server that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(ConnectDialog, AServerThatDoesNotAnswerNeverHoldsTheWindow) {
    set_language(Language::English);
    SilentServer silent;
    test::HeadlessUi ui;
    test::FakeWindow window;
    auto app = test::make_test_app();
    open_connect_dialog(*app, std::nullopt);
    auto& form = std::get<ConnectDialog>(app->dialog).form;
    form.host_text = "ftp://127.0.0.1:" + std::to_string(silent.port());
    connect_dialog_start(form, std::nullopt, window.notifier());
    ASSERT_TRUE(form.busy()) << form.error_text.value_or("");

    for (int i = 0; i < 5; ++i) {
        window.repaint_delays.clear();
        ui.frame(*app, window);
        const auto* open = std::get_if<ConnectDialog>(&app->dialog);
        ASSERT_TRUE(open && open->form.busy());
        // The frame came back while the attempt hangs and asked for the next
        // one within 100 ms.
        ASSERT_FALSE(window.repaint_delays.empty());
        EXPECT_LE(*std::min_element(window.repaint_delays.begin(), window.repaint_delays.end()), 0.1);
    }
    // Escape drops the attempt with the dialog; nothing arrives later.
    ui.press(ImGuiKey_Escape);
    ui.frame(*app, window);
    ui.release();
    for (int i = 0; i < 30 && dialog_open(app->dialog); ++i) ui.frame(*app, window);
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST(ConnectDialog, ValidationErrorStartsNothing) {
    set_language(Language::English);
    ConnectForm form = connect_form_new();
    connect_dialog_start(form, std::nullopt, RepaintNotifier{});
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(form.error_text, "Enter the server");
}

TEST(ConnectDialog, ConnectingOpensTheServerInTheActivePane) {
    set_language(Language::English);
    const test::TempFolder scratch("connect-dialog");
    const std::string& dir = scratch.path();
    ::chmod(dir.c_str(), 0755);
    {
        testing::Vsftpd server(dir);
        std::ofstream(server.root() + "/hello.txt") << "hi";
        test::HeadlessUi ui;
        test::FakeWindow window;
        // Saving merges the profiles of the settings file: start without one.
        test::private_home();
        std::filesystem::remove(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
        auto app = test::make_test_app(dir);
        open_connect_dialog(*app, std::nullopt);
        auto& form = std::get<ConnectDialog>(app->dialog).form;
        form.host_text = "ftp://127.0.0.1:" + std::to_string(server.server().port);
        connect_dialog_start(form, std::nullopt, window.notifier());
        for (int i = 0; i < 500 && dialog_open(app->dialog); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ui.frame(*app, window);
        }
        EXPECT_FALSE(dialog_open(app->dialog));
        test::settle_listings(*app);
        const Panel& tab = active_tab(*app);
        EXPECT_EQ(tab.location, remote_url_with_path(server.server(), server.root()));
        std::vector<std::string> names;
        for (const auto& e : tab.entries) names.push_back(e.name);
        EXPECT_NE(std::find(names.begin(), names.end(), "hello.txt"), names.end());
        EXPECT_TRUE(app->settings.connections.empty()) << "nothing is saved without Remember the password";
        ftp_disconnect(server.server());
    }
}

}  // namespace
}  // namespace varnwick
