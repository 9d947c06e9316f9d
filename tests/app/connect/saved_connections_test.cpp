/*
 * Saves, reloads and deletes connection profiles against a real keyring daemon, and checks where
 * each part ends up: the profile in the app's settings and settings.txt, the password in the
 * keyring. Saving is asynchronous: work waits in app->servers.saves until server_book_poll applies
 * it, so a test settles after a save before it reads results back. The daemon is shared by the
 * whole program, so profiles, their secrets and the settings file are cleared around each test.
 */
#include "app/connect/saved_connections.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_test_support.hpp"
#include "app/connect/keyring_peer.hpp"
#include "app/connect/server_book.hpp"
#include "platform/app_dirs.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

using testing::KeyringPeer;

class SavedConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The toast texts are compared literally, in English.
        set_language(Language::English);
        if (!KeyringPeer::shared().available()) GTEST_SKIP() << "gnome-keyring-daemon did not start";
        forget_settings_file();
        app = test::make_test_app();
    }
    // Saving merges the profiles of the settings file: start without one.
    static void forget_settings_file() {
        test::private_home();
        // With no settings folder the path falls back to one that does not exist; removing a
        // missing file is no error.
        std::filesystem::remove(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no app was made.
        if (!app) return;
        // Covers only profiles still listed: a test that removes a profile must see its secret
        // gone itself.
        for (const auto& c : app->settings.connections) (void)credential_delete(credential_target(c.address));
        forget_settings_file();
    }
    // Lets the keyring worker finish and the poll apply its result.
    void settle() {
        // At most 500 rounds of 10 ms, about five seconds; an empty queue costs no wait.
        for (int i = 0; i < 500 && !app->servers.saves.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            server_book_poll(*app);
        }
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(app->servers.saves.empty());
    }
    std::string settings_file_text() {
        std::ifstream in(platform::settings_folder().value_or("/nonexistent") + "/settings.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string search(const std::string& target) {
        // The target travels as $1, not pasted into the script, so the shell does not interpret
        // its characters; the last "sh" fills $0.
        return KeyringPeer::shared().run({"sh", "-c", "secret-tool search --all target \"$1\" 2>&1", "sh", target});
    }
    ConnectForm form(const std::string& host, const std::string& password, bool remember) {
        ConnectForm f = connect_form_new();
        f.protocol = RemoteProtocol::Ftp;
        f.host_text = host;
        f.port_text = "2121";
        f.user = "anna";
        f.password.text = password;
        f.remember_password = remember;
        return f;
    }

    std::unique_ptr<App> app;
};

TEST_F(SavedConnectionsTest, RememberedPasswordLivesInTheKeyringOnly) {
    const std::string password = "s3cret-пароль-🔑";
    save_connection(*app, form("nas.local", password, true), false);
    settle();
    ASSERT_EQ(app->settings.connections.size(), 1u);
    const std::string target = "Varnwick:ftp://anna@nas.local:2121";
    // The keyring files target names in lower case: they are case-blind.
    const std::string filed = "varnwick:ftp://anna@nas.local:2121";
    const std::string found = search(filed);
    EXPECT_NE(found.find("attribute.target = " + filed), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.user = anna"), std::string::npos) << found;
    EXPECT_EQ(credential_read(target), password);
    const std::string file = settings_file_text();
    // Checked before the password's absence: an unreadable file gives an empty text, in which the
    // password would be missing too.
    EXPECT_NE(file.find("ftp://anna@nas.local:2121"), std::string::npos) << file;
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << "the password reached the settings file";

    // Loading the profile reads the secret back through the keyring.
    ConnectForm loaded = connect_form_new();
    // Loading only names the secret to read; the password enters the form with the second call.
    connect_form_load_saved(loaded, 0, app->settings.connections[0]);
    ASSERT_TRUE(loaded.secret_to_read);
    connect_form_secret_read(loaded, credential_read(*loaded.secret_to_read));
    EXPECT_EQ(loaded.password.text, password);

    ConnectForm dialog_form = loaded;
    remove_saved_connection(*app, dialog_form, 0);
    EXPECT_TRUE(app->settings.connections.empty());
    EXPECT_FALSE(dialog_form.editing);
    EXPECT_EQ(app->toast.message, "Connection “ftp://anna@nas.local:2121” deleted");
    // The secret may outlive the call that removes its profile, so its absence is polled for up to
    // three seconds.
    for (int i = 0; i < 300 && credential_read(target); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(credential_read(target));
    EXPECT_EQ(search(filed), "");
}

TEST_F(SavedConnectionsTest, SharedKeysAndEndpoints) {
    // Hosts differing in case: two endpoints, one secret (keys fold case).
    save_connection(*app, form("nas.local", "pw", true), false);
    settle();
    save_connection(*app, form("NAS.local", "pw2", true), false);
    settle();
    ASSERT_EQ(app->settings.connections.size(), 2u);
    // The same endpoint again replaces its profile instead of adding one.
    save_connection(*app, form("nas.local", "pw3", true), false);
    settle();
    ASSERT_EQ(app->settings.connections.size(), 2u);

    ConnectForm f = connect_form_new();
    remove_saved_connection(*app, f, 1);
    // Nothing signals that a secret was kept, so a wrong late deletion gets time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(credential_read("Varnwick:ftp://anna@nas.local:2121"), "pw3")
        << "the other profile still remembers the shared secret";

    // Editing a profile into another profile's endpoint is refused.
    save_connection(*app, form("other.host", "", false), false);
    settle();
    ConnectForm edit = form("other.host", "", false);
    // Profile 0 is nas.local, while the form names other.host, already held by profile 1.
    edit.editing = 0;
    save_connection(*app, edit, false);
    EXPECT_EQ(app->toast.message, "A connection with these endpoint settings already exists");
    // Checked without settling: a refused save must queue nothing.
    EXPECT_TRUE(app->servers.saves.empty());

    // Not remembering any more deletes the stored secret.
    save_connection(*app, form("nas.local", "pw3", false), false);
    settle();
    EXPECT_FALSE(credential_read("Varnwick:ftp://anna@nas.local:2121"));
    EXPECT_FALSE(app->settings.connections[0].remember_password);
}

}  // namespace
}  // namespace varnwick
