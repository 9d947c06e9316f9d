/*
 * Checks how the connect form turns typed text into a server address, how a saved profile goes
 * into the form and comes back, and how a location picks its profile. The form tests set fields,
 * run one form function and compare the fields or the returned value. Loading a profile takes two
 * steps: the form names the wanted keyring entry in secret_to_read, then the test plays the
 * keyring by calling connect_form_secret_read or connect_form_secret_unreadable. The last test
 * covers breadcrumbs and needs no form.
 */
#include "app/connect/connect_form.hpp"

#include <gtest/gtest.h>

#include "app/connect/location_texts.hpp"
#include "app/language.hpp"

namespace varnwick {
namespace {

// Assigns the protocol directly instead of through connect_form_set_protocol, so the port text
// stays exactly as the caller gave it. Fields not passed here keep what connect_form_new set.
ConnectForm form_with(RemoteProtocol protocol, std::string host, std::string port, std::string user = "") {
    ConnectForm f = connect_form_new();
    f.protocol = protocol;
    f.host_text = std::move(host);
    f.port_text = std::move(port);
    f.user = std::move(user);
    return f;
}

// The port follows the protocol only if it is blank or equals the old protocol's default. It is
// compared as a number: "+21" counts as 21 under FTP and becomes "445" for SMB, while "2222" and
// "abc" stay as typed.
TEST(ConnectForm, ProtocolSwitchMovesOnlyDefaultPorts) {
    struct Case {
        RemoteProtocol from;
        std::string port;
        RemoteProtocol to;
        std::string expected;
    };
    const Case cases[] = {
        {RemoteProtocol::Sftp, "22", RemoteProtocol::Ftp, "21"},
        {RemoteProtocol::Sftp, "2222", RemoteProtocol::Ftp, "2222"},
        {RemoteProtocol::Sftp, "abc", RemoteProtocol::Ftp, "abc"},
        {RemoteProtocol::Sftp, "  ", RemoteProtocol::Ftp, "21"},
        {RemoteProtocol::Ftp, "+21", RemoteProtocol::Smb, "445"},
        {RemoteProtocol::Ftp, "21", RemoteProtocol::Mtp, "0"},
    };
    for (const auto& c : cases) {
        ConnectForm f = form_with(c.from, "", c.port);
        connect_form_set_protocol(f, c.to);
        EXPECT_EQ(f.port_text, c.expected) << c.port;
        EXPECT_EQ(f.protocol, c.to);
    }
}

TEST(ConnectForm, AddressParsingTable) {
    // The error rows compare against English texts, so the language has to be fixed before
    // anything is parsed.
    set_language(Language::English);
    struct Case {
        RemoteProtocol protocol;
        std::string host, port, user;
        std::string expected;  // server URL, or the error text
    };
    const Case cases[] = {
        {RemoteProtocol::Sftp, "ftp://bob@files.example:2121/some/path", "22", "", "ftp://bob@files.example:2121"},
        {RemoteProtocol::Ftp, "bob@files.example", "2121", "", "ftp://bob@files.example"},
        {RemoteProtocol::Ftp, "files.example:8022", "21", "", "ftp://anonymous@files.example:8022"},
        {RemoteProtocol::Ftp, "fe80::1", "2121", "", "ftp://anonymous@[fe80::1]:2121"},
        {RemoteProtocol::Ftp, "  files.example//  ", "21", " ann ", "ftp://ann@files.example"},
        {RemoteProtocol::Ftp, "SFTP://root@h", "21", "", "sftp://root@h"},
        {RemoteProtocol::Ftp, "HTTP://h", "21", "", "Unknown protocol “HTTP”"},
        {RemoteProtocol::Sftp, "h", "22", "", "Enter the user name"},
        {RemoteProtocol::Ftp, "", "21", "", "Enter the server"},
        {RemoteProtocol::Ftp, ":21", "21", "", "Enter the server"},
        {RemoteProtocol::Ftp, "h", "0", "", "Invalid port"},
        {RemoteProtocol::Ftp, "h", "65536", "", "Invalid port"},
        {RemoteProtocol::Ftp, "h", "", "", "Invalid port"},
        // A device has no port: the field is not asked.
        {RemoteProtocol::Mtp, "Pixel 7", "0", "", "mtp://Pixel 7"},
        {RemoteProtocol::Smb, "\\\\nas\\photos", "445", "", "smb://nas/photos"},
    };
    for (const auto& c : cases) {
        const auto parsed = connect_form_parse_address(form_with(c.protocol, c.host, c.port, c.user));
        // Folds success and failure into one string, so a single expected column serves both;
        // error() is read only when there is no value.
        const std::string got = parsed ? remote_server_url(*parsed) : parsed.error();
        EXPECT_EQ(got, c.expected) << c.host << " / " << c.port;
    }
}

TEST(ConnectForm, SavedProfileFromFormAndBack) {
    ConnectForm f = form_with(RemoteProtocol::Ftp, "nas.local", "2121", "anna");
    f.name = "  Home NAS ";
    f.remember_password = true;
    f.password.text = "secret";
    f.ultimate_mode = true;
    f.http_port_text = "8080";
    const auto saved = connect_form_to_saved(f);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "Home NAS");
    EXPECT_EQ(saved->address, "ftp://anna@nas.local:2121");
    EXPECT_EQ(saved->ultimate_http_port, 8080);

    ConnectForm loaded = connect_form_new();
    // Planted so that the check below can tell a cleared password from one that was never set.
    loaded.password.text = "left over";
    // The 3 is the profile's index in the saved list and ends up in editing.
    connect_form_load_saved(loaded, 3, *saved);
    EXPECT_EQ(loaded.editing, 3u);
    EXPECT_TRUE(loaded.ultimate_mode);
    EXPECT_EQ(loaded.port_text, "2121");
    EXPECT_EQ(loaded.password.text, "") << "a password of another profile never stays in the form";
    // The entry name holds the HTTP port as well as the address, so the same server with another
    // HTTP port has a different entry.
    EXPECT_EQ(loaded.secret_to_read, "Varnwick:ultimate:8080:ftp://anna@nas.local:2121");

    connect_form_secret_read(loaded, std::string("from keyring"));
    EXPECT_EQ(loaded.password.text, "from keyring");
    EXPECT_TRUE(loaded.password_from_store);
    // Editing the address forgets a password that came from the keyring.
    connect_form_set_protocol(loaded, RemoteProtocol::Ftps);
    EXPECT_EQ(loaded.password.text, "");

    // The scheme typed here overrides the form's FTP protocol, and ultimate_mode is still on, so
    // the conversion is refused.
    f.host_text = "ftps://anna@nas.local";
    EXPECT_EQ(connect_form_to_saved(f).error(), "Ultimate file browsing requires an FTP address");
}

// A profile matches by its server, not by the folder: "/photos/2024" plays no part in finding
// entry 1, while entry 0 has the same user on another host and is passed over.
TEST(ConnectForm, LocationOfASavedServerLoadsOnlyThatProfile) {
    set_language(Language::English);
    std::vector<SavedConnection> saved = {
        {"other", "ftp://anna@evil.example", "", std::nullopt, true},
        {"mine", "ftp://anna@nas.local:2121", "", std::nullopt, true},
    };
    const Location folder = "ftp://anna@nas.local:2121/photos/2024";
    ConnectForm f = connect_form_for_location(folder, saved);
    EXPECT_EQ(f.editing, 1u);
    // Already set while the password is still to be read; the keyring's answer can withdraw it.
    EXPECT_TRUE(f.connect_on_open);
    EXPECT_EQ(f.target_location, folder);

    // A handed-over address of a host nobody saved takes no profile (and so
    // no stored password): the form asks.
    ConnectForm unknown = connect_form_for_location("ftp://anna@nas.local.attacker:2121/", saved);
    // User and port equal those of entry 1 and the host starts with "nas.local", so a prefix
    // comparison would wrongly match. The whole host has to be equal.
    EXPECT_FALSE(unknown.editing);
    EXPECT_FALSE(unknown.secret_to_read);
    EXPECT_FALSE(unknown.connect_on_open);
    EXPECT_EQ(unknown.host_text, "nas.local.attacker");

    // Without a stored password the form waits for the user.
    connect_form_secret_read(f, std::nullopt);
    EXPECT_FALSE(f.connect_on_open);

    // So does a key file whose remembered passphrase the keyring lacks; one
    // that remembers nothing connects at once.
    const std::vector<SavedConnection> keys = {
        {"locked", "sftp://anna@nas.local", "/home/anna/.ssh/id_ed25519", std::nullopt, true},
        {"open", "sftp://bob@nas.local", "/home/bob/.ssh/id_ed25519", std::nullopt, false},
    };
    // Both key profiles share one host, so the user decides: anna gets "locked", bob gets "open".
    ConnectForm locked = connect_form_for_location("sftp://anna@nas.local/srv", keys);
    EXPECT_TRUE(locked.connect_on_open);
    connect_form_secret_read(locked, std::nullopt);
    EXPECT_FALSE(locked.connect_on_open);
    EXPECT_TRUE(connect_form_for_location("sftp://bob@nas.local/srv", keys).connect_on_open);

    // A keyring that cannot be asked says so rather than trying without.
    ConnectForm unreadable = connect_form_for_location(folder, saved);
    // Stops the test here if the flag was never set, since finding it false afterwards would then
    // prove nothing.
    ASSERT_TRUE(unreadable.connect_on_open);
    connect_form_secret_unreadable(unreadable, "The name is not activatable");
    EXPECT_FALSE(unreadable.connect_on_open);
    EXPECT_EQ(unreadable.error_text, "Could not read the saved password: The name is not activatable");

    ConnectForm share_list = connect_form_for_location("\\\\NAS", {{"", "smb://nas/photos", "", std::nullopt, false}});
    // Two leading backslashes are enough to select SMB without a scheme, and the host text keeps
    // them and its capitals.
    EXPECT_EQ(share_list.protocol, RemoteProtocol::Smb);
    EXPECT_EQ(share_list.host_text, "\\\\NAS");
}

// Indexes point into the saved list, so removing an entry before the edited one shifts it down:
// editing goes from 2 to 1 when entry 0 leaves. The pending deletion is dropped too.
TEST(ConnectForm, RemovingProfilesKeepsTheEditedIndexRight) {
    ConnectForm f = connect_form_new();
    f.editing = 2;
    f.pending_delete = 0;
    connect_dialog_saved_removed(f, 0);
    EXPECT_EQ(f.editing, 1u);
    EXPECT_FALSE(f.pending_delete);
    f.host_text = "h";
    // Entry 1 is now the edited profile itself, so its removal ends the editing and empties the
    // form.
    connect_dialog_saved_removed(f, 1);
    EXPECT_FALSE(f.editing);
    EXPECT_EQ(f.host_text, "");
}

TEST(LocationTexts, BreadcrumbsOfServerFoldersAndImages) {
    const auto crumbs = location_breadcrumbs("ftp://anna@h:2121/a/./b/");
    ASSERT_TRUE(crumbs);
    // The "." segment and the trailing slash yield no crumbs. Each target repeats the whole
    // address up to its own folder.
    const std::vector<Breadcrumb> expected = {
        {"ftp://anna@h:2121", "ftp://anna@h:2121/"},
        {"a", "ftp://anna@h:2121/a"},
        {"b", "ftp://anna@h:2121/a/b"},
    };
    EXPECT_EQ(*crumbs, expected);
    EXPECT_EQ(location_breadcrumbs("sftp://root@h/")->size(), 1u);
    // Local paths, the empty string and backslash shares have no server here, although the connect
    // form does read a backslash name as SMB.
    for (const char* none : {"/home/anna", "", "\\\\nas\\photos", "C:\\x"}) {
        EXPECT_FALSE(location_breadcrumbs(none)) << none;
        EXPECT_FALSE(location_server(none)) << none;
    }
    const auto image = location_breadcrumbs("d64+ftp://anna@h/games/disk.d64/PROGRAM");
    ASSERT_TRUE(image);
    // Server, games, disk.d64 and PROGRAM make four crumbs; the count is asserted first because
    // the lines below index into them.
    ASSERT_EQ(image->size(), 4u);
    EXPECT_EQ((*image)[2].label, "disk.d64");
    EXPECT_EQ((*image)[2].target, "d64+ftp://anna@h/games/disk.d64");
    EXPECT_EQ((*image)[3].label, "PROGRAM");
    // The "d64+" prefix is not part of the server, and port 21 is filled in from FTP's default.
    EXPECT_EQ(location_server("d64+ftp://anna@h/games/disk.d64"), (RemoteServer{"anna", "h", 21, RemoteProtocol::Ftp}));
}

}  // namespace
}  // namespace varnwick
