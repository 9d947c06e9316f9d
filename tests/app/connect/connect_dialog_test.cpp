/*
 * Takes the connect dialog from a filled form to a listed server, against peers on this machine: a
 * socket that never answers, a fake FTP server, vsftpd, sshd and an Ultimate simulator. An attempt
 * runs beside the window, so a test starts it, draws frames until the dialog closes or a limit is
 * reached, and then looks at the active tab, the session and the settings. The settings file, the
 * keyring and the sessions outlive an App, so tests that depend on them clear them before or
 * after. Tests that need the keyring or sshd are skipped when these cannot start.
 */
#include "app/connect/connect_dialog.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/app_panes.hpp"

#include "app/app_test_support.hpp"
#include "app/connect/keyring_peer.hpp"
#include "app/connect/location_texts.hpp"
#include "app/connect/server_book.hpp"
#include "app/drawn_glyphs.hpp"
#include "app/fonts.hpp"
#include "imgui_internal.h"
#include "infra/ftp/fake_ftp_server.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/sshd_peer.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "platform/app_dirs.hpp"
#include "platform/secret_store.hpp"
#include "support/ultimate_simulator.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// A server that takes connections and never says a word.
class SilentServer {
public:
    // Nothing here calls accept. The system completes the TCP handshake for a listening socket by
    // itself, so a client is connected and then waits for a greeting that does not come.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the system picks a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        // Asks for the port that was picked; it comes back in network byte order, hence ntohs.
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
    // The form lives inside the open dialog, so this reference is good only as long as that dialog
    // stays.
    auto& form = std::get<ConnectDialog>(app->dialog).form;
    form.host_text = "ftp://127.0.0.1:" + std::to_string(silent.port());
    connect_dialog_start(form, std::nullopt, window.notifier());
    ASSERT_TRUE(form.busy()) << form.error_text.value_or("");

    for (int i = 0; i < 5; ++i) {
        // Emptied before each frame, so every frame has to ask for the next one itself.
        window.repaint_delays.clear();
        ui.frame(*app, window);
        // Looked up again, because a frame can close the dialog and the form goes with it.
        const auto* open = std::get_if<ConnectDialog>(&app->dialog);
        ASSERT_TRUE(open && open->form.busy());
        // The frame came back while the attempt hangs and asked for the next
        // one within 100 ms.
        ASSERT_FALSE(window.repaint_delays.empty());
        EXPECT_LE(*std::min_element(window.repaint_delays.begin(), window.repaint_delays.end()), 0.1);
    }
    // Escape drops the attempt with the dialog; nothing arrives later.
    ui.press(ImGuiKey_Escape);
    // Escape is held for one frame, so the dialog sees the key, and is let go afterwards.
    ui.frame(*app, window);
    ui.release();
    // The dialog may need several frames to go away; 30 is the limit.
    for (int i = 0; i < 30 && dialog_open(app->dialog); ++i) ui.frame(*app, window);
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST(ConnectDialog, ValidationErrorStartsNothing) {
    set_language(Language::English);
    // The blank form already stops at the missing server. The second one has a server and a user
    // and gets as far as the key file, where two spaces count as no choice.
    ConnectForm blank = connect_form_new();
    ConnectForm no_key = connect_form_new();
    no_key.host_text = "files.example.com";
    no_key.user = "anna";
    no_key.use_key_file = true;
    no_key.key_file = "  ";
    const std::pair<ConnectForm*, const char*> cases[] = {{&blank, "Enter the server"},
                                                          {&no_key, "Choose the key file"}};
    for (auto& [form, text] : cases) {
        // An empty notifier is enough, as neither form may start an attempt.
        connect_dialog_start(*form, std::nullopt, RepaintNotifier{});
        EXPECT_FALSE(form->busy()) << text;
        EXPECT_EQ(form->error_text, text);
    }
}

// The connect dialog of an App driven as a user drives it: clicks on its
// buttons and on the rows of its saved connections.
class ConnectDialogDriver : public ::testing::Test, public test::HeadlessAppDriver {
protected:
    // Opens the dialog with the form as `fill` leaves it, as a loaded profile
    // would: a field being edited keeps its own text until it lets go.
    void open(const std::function<void(ConnectForm&)>& fill = {}) {
        open_connect_dialog(*app, std::nullopt);
        if (fill) fill(form());
        frames(40);  // past the opening animation
        // The helpers below find the dialog by this window name, so a dialog that was not drawn
        // stops the test here.
        ASSERT_NE(ImGui::FindWindowByName("server-connect"), nullptr);
    }
    // std::get throws once the dialog is gone; where that can happen, a test looks with
    // std::get_if or dialog_open first.
    ConnectForm& form() { return std::get<ConnectDialog>(app->dialog).form; }
    // The toolkit window whose name holds `part` (child windows carry their
    // parent's name in front of their own).
    static ImGuiWindow* window_with(std::string_view part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            // The toolkit keeps windows that are no longer drawn in its list, so only active ones
            // count.
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        }
        return nullptr;
    }
    // Clicks the n-th button of the dialog's bottom row, counted from the
    // right, found by moving the pointer along the row.
    bool click_row_button(int n) {
        ImGuiWindow* d = ImGui::FindWindowByName("server-connect");
        if (d == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        const float y = d->Pos.y + d->Size.y - 44;
        // The button counted last. One button spans many 4-pixel steps and must count once.
        ImGuiID last = 0;
        int seen = -1;
        for (float x = d->Pos.x + d->Size.x - 24; x > d->Pos.x; x -= 4) {
            // Each step needs a frame, because the toolkit finds the hovered item while drawing.
            io.MousePos = ImVec2(x, y);
            frames(1);
            const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
            // 0 is a gap between buttons. From the right the first new id makes "seen" 0, the next
            // one 1, so n = 1 stops on the second button.
            if (hovered == 0 || hovered == last) continue;
            last = hovered;
            // The click takes an offset from the window's corner, so the screen position is turned
            // back into one.
            if (++seen == n) return click_in_window("server-connect", x - d->Pos.x, y - d->Pos.y);
        }
        return false;
    }
    // The Connect button of saved row `row`.
    bool click_saved_connect(int row) {
        ImGuiWindow* list = window_with("saved-connections");
        if (list == nullptr) return false;
        const float right = list->ContentRegionRect.Max.x;
        // Across, 112 pixels back from the right edge is where the row's buttons begin, and 28 +
        // 13 leads into them, 71 from the edge. Down, rows are 32 apart and 15 is about the
        // middle: row 0 is hit at 15, row 1 at 47.
        const float x = right - 112 + 28 + 13, y = list->DC.CursorStartPos.y + 32.0f * static_cast<float>(row) + 15;
        const std::string name = list->Name;
        return click_in_window(name.c_str(), x - list->Pos.x, y - list->Pos.y);
    }
};

TEST_F(ConnectDialogDriver, SaveOfAnInvalidFormSaysWhyOnTheFormsErrorLine) {
    set_language(Language::English);
    app = test::make_test_app();
    // Server and user are given, so the empty key file is the one thing wrong.
    open([](ConnectForm& f) {
        f.host_text = "files.example.com";
        f.user = "anna";
        f.use_key_file = true;
    });
    ASSERT_TRUE(click_row_button(1));  // Cancel, Save, Connect from the right
    frames(2);
    ASSERT_TRUE(dialog_open(app->dialog));
    EXPECT_EQ(form().error_text, "Choose the key file");
    // The reason belongs to the form alone: no toast repeats it, and nothing may be added to the
    // saved connections.
    EXPECT_TRUE(app->toast.empty()) << app->toast.message;
    EXPECT_TRUE(app->settings.connections.empty());
}

TEST_F(ConnectDialogDriver, ContentIs840WideAndSavedNamesEndInAnEllipsis) {
    set_language(Language::Russian);
    app = test::make_test_app();
    // Too long for its row, and mixed from characters of two, three and four bytes in UTF-8, so a
    // cut counted in bytes could split one.
    app->settings.connections = {
        {"Очень длинное имя подключения к домашнему хранилищу 🌳 木", "ftp://anna@nas.local", "", std::nullopt, false}};
    open();
    const ImGuiWindow* dialog = ImGui::FindWindowByName("server-connect");
    // 840 of content and 22 of padding on each side: 884 in all.
    EXPECT_FLOAT_EQ(dialog->Size.x, 840 + 2 * 22);

    // The name is shortened with "…" before the row's buttons, not cut off
    // by them: its last character is the ellipsis, whole.
    const ImGuiWindow* list = window_with("saved-connections");
    ASSERT_NE(list, nullptr);
    // The same 112 pixels for the buttons as in click_saved_connect.
    const float top = list->DC.CursorStartPos.y, buttons_left = list->ContentRegionRect.Max.x - 112;
    const test::DrawnGlyph* last = nullptr;
    const auto glyphs = test::drawn_glyphs(*list->DrawList);
    for (const auto& g : glyphs) {
        const ImVec2 c = g.rect.GetCenter();
        // Keeps the rightmost glyph whose centre lies within the first row and left of the
        // buttons, which is the last character drawn of the name.
        if (c.y > top && c.y < top + 30 && c.x < buttons_left && (!last || c.x > last->rect.GetCenter().x)) last = &g;
    }
    ASSERT_NE(last, nullptr);
    // Drawn glyphs carry no character code, so the ellipsis is known by its place in the font
    // texture. Family and size have to be those of the row, or the places would not match.
    const ImFontGlyph* ellipsis = font_for(FontFamily::Proportional, 13.5f)->FindGlyph(0x2026);
    EXPECT_EQ(last->uv.x, ellipsis->U0);
    EXPECT_EQ(last->uv.y, ellipsis->V0);
    // The right edge and not only the centre has to end before the buttons, so the character is
    // whole.
    EXPECT_LE(last->rect.Max.x, buttons_left);
    set_language(Language::English);
}

TEST_F(ConnectDialogDriver, ASpinnerTurnsWhileTheAttemptRuns) {
    set_language(Language::English);
    SilentServer silent;
    app = test::make_test_app();
    open();
    form().host_text = "ftp://127.0.0.1:" + std::to_string(silent.port());
    connect_dialog_start(form(), std::nullopt, window.notifier());
    ASSERT_TRUE(form().busy());
    // Drops the requests made while the dialog opened; only those of the next three frames count.
    window.repaint_delays.clear();
    frames(3);
    ASSERT_FALSE(window.repaint_delays.empty());
    // Tighter than the 0.1 s that is enough to notice the end of an attempt: a smooth turn needs
    // about 30 frames a second.
    EXPECT_LE(*std::min_element(window.repaint_delays.begin(), window.repaint_delays.end()), 1.0 / 30);
    // Ends the attempt while the silent server still exists; app is a member of the fixture and
    // lives longer than that local.
    key(ImGuiKey_Escape);
    frames_until_closed();
}

// After a restart the saved row's Connect is the first thing the user does:
// the remembered passphrase comes from the keyring before the attempt starts.
TEST_F(ConnectDialogDriver, ASavedRowConnectsOnTheFirstClickWithItsRememberedSecret) {
    set_language(Language::English);
    if (!testing::KeyringPeer::shared().available()) GTEST_SKIP() << "gnome-keyring-daemon did not start";
    test::private_home();
    // Asked for after the move to the private home, so the file removed is the one there. Without
    // a settings folder the fallback path names nothing, and removing a missing file is no error.
    std::filesystem::remove(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
    testing::Sshd sshd;
    if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    // A key that opens only with its passphrase, and a server key already known.
    const std::string key = sshd.folder() + "/locked_key";
    // A copy, so the server's own client key stays without a passphrase.
    std::filesystem::copy_file(sshd.client_key(), key);
    int status = 0;
    // With -p ssh-keygen rewrites the file in place: -P gives the old passphrase, here empty, and
    // -N the new one.
    testing::run_output({"ssh-keygen", "-q", "-p", "-P", "", "-N", "пароль ключа 🔑", "-f", key}, &status);
    ASSERT_EQ(status, 0);
    std::filesystem::create_directories(sshd.home() + "/.ssh");
    std::ifstream host_pub(sshd.host_key_pub());
    std::string type, blob;
    // A public key file holds type, key and comment in that order; the first two are all
    // known_hosts needs.
    host_pub >> type >> blob;
    // Brackets around the host with the port behind them are how known_hosts writes a port other
    // than 22.
    std::ofstream(sshd.known_hosts()) << "[127.0.0.1]:" << sshd.port() << " " << type << " " << blob << "\n";

    const RemoteServer server = sshd.key_server();
    const std::string address = remote_server_url(server);
    // credential_write returns something only when it fails, hence ASSERT_FALSE.
    ASSERT_FALSE(credential_write(credential_target(address), server.user, "пароль ключа 🔑"));
    app = test::make_test_app();
    // The settings hold the address and the path of the key but not the passphrase, so that can
    // only come from the keyring.
    app->settings.connections = {{"", address, key, std::nullopt, true}};
    open();
    ASSERT_TRUE(click_saved_connect(0));
    frames_until_closed(std::chrono::seconds(20));
    // Null when the dialog has closed, which is the success this test waits for.
    const auto* still = std::get_if<ConnectDialog>(&app->dialog);
    // Such an account is refused whatever key is offered, so the result would say nothing about
    // the dialog. The secret is deleted first, because GTEST_SKIP leaves the test at once.
    if (still && sshd.log().find("account is locked") != std::string::npos) {
        (void)credential_delete(credential_target(address));
        GTEST_SKIP() << "the account running the tests is locked for SSH logins";
    }
    EXPECT_FALSE(still) << (still ? still->form.error_text.value_or("") : "");
    EXPECT_EQ(location_server(active_tab(*app).location), server);
    // The session is not owned by the App, so it is ended by hand while the server still runs.
    sftp_disconnect(server);
    (void)credential_delete(credential_target(address));
    // app belongs to the fixture; without the reset it would outlive the local sshd.
    app.reset();
}

// A locked keyring hands out no password. The saved row's Connect says the
// password could not be read, and never logs in without it (which the
// server would refuse as a wrong password).
TEST_F(ConnectDialogDriver, ASavedRowWithALockedKeyringNeverLogsInWithoutItsPassword) {
    set_language(Language::English);
    const testing::KeyringPeer& keyring = testing::KeyringPeer::shared();
    if (!keyring.available()) GTEST_SKIP() << "gnome-keyring-daemon did not start";
    test::private_home();
    std::filesystem::remove(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
    testing::FakeFtpServer fake;
    const std::string address = remote_server_url(fake.server("anna"));
    const std::string target = credential_target(address);
    ASSERT_FALSE(credential_write(target, "anna", "пароль 🔑"));
    // A keyring with an empty password unlocks itself when asked: this one
    // has a password, as a desktop's login keyring does.
    ASSERT_TRUE(keyring.change_password("", "keyring password"));
    // The keyring is shared with other tests, so a destructor puts it back: it runs on a failed
    // ASSERT too. It unlocks first, then restores the empty password and removes the secret.
    struct Reopen {
        const testing::KeyringPeer& keyring;
        const std::string& target;
        ~Reopen() {
            EXPECT_TRUE(keyring.unlock("keyring password"));
            EXPECT_TRUE(keyring.change_password("keyring password", ""));
            (void)credential_delete(target);
        }
    } reopen{keyring, target};
    // Locked last, after the secret is stored and the guard is in place.
    ASSERT_TRUE(keyring.lock());

    app = test::make_test_app();
    app->settings.connections = {{"", address, "", std::nullopt, true}};
    open();
    ASSERT_TRUE(click_saved_connect(0));
    // Waits until the secret is neither due to be read nor being read, at most 500 rounds of 10 ms
    // plus a frame each.
    for (int i = 0; i < 500 && (form().secret_read || form().secret_to_read); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A few frames more, so that a login started after the failed read would show below.
    frames(5);
    ASSERT_TRUE(std::holds_alternative<ConnectDialog>(app->dialog));
    EXPECT_FALSE(form().busy());
    EXPECT_EQ(form().error_text, "Could not read the saved password: the keyring is locked");
    EXPECT_EQ(fake.count("PASS"), 0);
    // Stricter than the count of PASS: the server must not even have been contacted.
    EXPECT_EQ(fake.connections(), 0);
    app.reset();
}

TEST(ConnectDialog, ConnectingOpensTheServerInTheActivePane) {
    set_language(Language::English);
    const test::TempFolder scratch("connect-dialog");
    const std::string& dir = scratch.path();
    ::chmod(dir.c_str(), 0755);
    {
        // The inner block ends the server and the App before the scratch folder they use.
        testing::Vsftpd server(dir);
        std::ofstream(server.root() + "/hello.txt") << "hi";
        test::HeadlessUi ui;
        test::FakeWindow window;
        // Saving merges the profiles of the settings file: start without one.
        test::private_home();
        std::filesystem::remove(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
        auto app = test::make_test_app(dir);
        // Connecting again to a server visited before keeps the way back.
        const Location visited = remote_url_with_path(server.server(), "/pub");
        // Both panes get the old location in both directions of their history, so a list that was
        // thrown away shows in either pane.
        for (auto& pane : app->panes) {
            pane.tabs.front().back.push_back(visited);
            pane.tabs.front().forward.push_back(visited);
        }
        open_connect_dialog(*app, std::nullopt);
        auto& form = std::get<ConnectDialog>(app->dialog).form;
        form.host_text = "ftp://127.0.0.1:" + std::to_string(server.server().port);
        connect_dialog_start(form, std::nullopt, window.notifier());
        // Waits for the attempt for 500 rounds of 10 ms plus a frame each; the frames are what
        // closes the dialog.
        for (int i = 0; i < 500 && dialog_open(app->dialog); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ui.frame(*app, window);
        }
        EXPECT_FALSE(dialog_open(app->dialog));
        // The closed dialog has only started the listing; the entries are read after it has
        // settled.
        test::settle_listings(*app);
        const Panel& tab = active_tab(*app);
        // The typed address has no path, yet the tab has to show the server's full root path.
        EXPECT_EQ(tab.location, remote_url_with_path(server.server(), server.root()));
        std::vector<std::string> names;
        for (const auto& e : tab.entries) names.push_back(e.name);
        EXPECT_NE(std::find(names.begin(), names.end(), "hello.txt"), names.end());
        EXPECT_TRUE(app->settings.connections.empty()) << "nothing is saved without Remember the password";
        for (const auto& pane : app->panes) {
            const Panel& t = pane.tabs.front();
            EXPECT_NE(std::find(t.back.begin(), t.back.end(), visited), t.back.end());
            // The active tab has just navigated, so only its back list is checked; the other pane
            // must keep its forward list exactly.
            if (&t != &tab) {
                EXPECT_EQ(t.forward, std::vector<Location>{visited});
            }
        }
        // Ended before the block's end takes the server down.
        ftp_disconnect(server.server());
    }
}

TEST(ConnectDialog, UltimateModeLeadsToAWorkingDevice) {
    set_language(Language::English);
    const test::TempFolder scratch("connect-ultimate");
    const std::string& dir = scratch.path();
    ::chmod(dir.c_str(), 0755);
    auto device = test::UltimateSimulator::start(dir);
    ASSERT_TRUE(device.has_value()) << "the simulator did not start";
    {
        testing::Vsftpd server(dir);
        test::HeadlessUi ui;
        test::FakeWindow window;
        auto app = test::make_test_app(dir);
        open_connect_dialog(*app, std::nullopt);
        auto& form = std::get<ConnectDialog>(app->dialog).form;
        form.host_text = "ftp://127.0.0.1:" + std::to_string(server.server().port);
        form.ultimate_mode = true;
        // The leading space has to be dropped before the number is used; the address checked below
        // contains the bare port.
        form.http_port_text = " " + std::to_string(device->port());
        connect_dialog_start(form, std::nullopt, window.notifier());
        for (int i = 0; i < 500 && dialog_open(app->dialog); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ui.frame(*app, window);
        }
        EXPECT_FALSE(dialog_open(app->dialog));
        auto session = ftp_session_get(server.server());
        ASSERT_TRUE(session.ok());
        std::shared_ptr<UltimateClient> client;
        {
            // The lock covers only the copy of the pointer. The copy keeps the client alive, so
            // the request below runs without the lock.
            std::lock_guard lock((*session)->ultimate_mutex);
            client = (*session)->ultimate;
        }
        ASSERT_NE(client, nullptr) << "the device's client rides on the FTP session";
        EXPECT_EQ(client->base_url(), "http://127.0.0.1:" + std::to_string(device->port()) + "/v1");
        // A real request, which shows that the client works and not only that it exists.
        auto version = ultimate_get_version(*client);
        EXPECT_TRUE(version.ok()) << version.error();
        ASSERT_EQ(app->ultimate_devices.size(), 1u);
        // The device record shares the session's client and does not make a second one.
        EXPECT_EQ(app->ultimate_devices[0].client, client);

        // Connecting to the same server again, now without the device, ends
        // the device record of the replaced session and the disk sets on it.
        app->disk_sets.push_back(DiskSet{std::size_t{0}, {"/a.d64", "/b.d64"}, client, UltimateDrive::A});
        open_connect_dialog(*app, std::nullopt);
        // The first form went away with its dialog, so a new reference is needed. This form leaves
        // ultimate_mode alone, which makes it the plain connection.
        auto& plain = std::get<ConnectDialog>(app->dialog).form;
        plain.host_text = "ftp://127.0.0.1:" + std::to_string(server.server().port);
        connect_dialog_start(plain, std::nullopt, window.notifier());
        for (int i = 0; i < 500 && dialog_open(app->dialog); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ui.frame(*app, window);
        }
        EXPECT_FALSE(dialog_open(app->dialog));
        // "client" above still holds the object, so the empty lists mean the records were removed,
        // not that the client had gone.
        EXPECT_TRUE(app->ultimate_devices.empty());
        EXPECT_TRUE(app->disk_sets.empty());
        ftp_disconnect(server.server());
    }
}

}  // namespace
}  // namespace varnwick
