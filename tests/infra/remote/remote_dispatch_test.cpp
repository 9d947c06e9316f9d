/*
 * Checks how calls on a remote location answer when no session exists, and how names, items and
 * errors from servers are turned into entries and texts. Without a session, opening or checking a
 * folder fails with an error that names the server, while queries for metadata and free space come
 * back empty. Server items become entries that carry their full URL, and connection errors become
 * messages in English or Russian. The current language outlives a single test, so the tests share
 * a fixture that resets it.
 */
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

class RemoteDispatch : public ::testing::Test {
protected:
    // Reset on both sides: a test that switches to Russian, even one stopped by a failed ASSERT,
    // leaves English to the next.
    void SetUp() override { set_language(Language::English); }
    void TearDown() override { set_language(Language::English); }
};

TEST_F(RemoteDispatch, OpeningWithoutASessionNamesTheReason) {
    struct Case {
        const char* location;
        ErrorKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"", ErrorKind::InvalidInput, ""},
        {"C:\\Temp", ErrorKind::InvalidInput, "C:\\Temp"},
        {"/home/user", ErrorKind::InvalidInput, "/home/user"},
        {"smb://nas/photos", ErrorKind::InvalidInput, "SMB uses native UNC paths"},
        {"ftp://me@nowhere.example:2121/pub", ErrorKind::NotConnected,
         "Not connected to ftp://me@nowhere.example:2121. Connect again (Ctrl+K)."},
        {"ftps://me@nowhere.example/", ErrorKind::NotConnected,
         "Not connected to ftps://me@nowhere.example. Connect again (Ctrl+K)."},
        {"sftp://me@nowhere.example/", ErrorKind::NotConnected,
         "Not connected to sftp://me@nowhere.example. Connect again (Ctrl+K)."},
        {"mtp://Phone/DCIM", ErrorKind::NotConnected, "Device “Phone” is not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        auto opened = remote_open(c.location);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(opened.error().text, c.text);
    }
    set_language(Language::Russian);
    EXPECT_EQ(remote_open("ftp://me@nowhere.example/").error().text,
              "Нет подключения к ftp://me@nowhere.example. Подключитесь заново (Ctrl+K).");
}

TEST_F(RemoteDispatch, UnconnectedServersAnswerQuietly) {
    const RemoteServer smb{"", "\\\\nas", 445, RemoteProtocol::Smb};
    EXPECT_FALSE(server_is_connected(smb));
    EXPECT_FALSE(server_is_connected(RemoteServer{"me", "nowhere.example", 21, RemoteProtocol::Ftp}));
    EXPECT_FALSE(remote_metadata("ftp://me@nowhere.example/file").has_value());
    // An unreachable folder is not reported as a plain zero: the second field is 1.
    EXPECT_EQ(remote_folder_size("ftp://me@nowhere.example/", CancelFlag()), (FolderSize{0, 1}));
    EXPECT_FALSE(remote_free_space("ftp://me@nowhere.example/").has_value());
    EXPECT_EQ(test::english(remote_check_folder("ftp://me@nowhere.example/a")),
              "Not connected to ftp://me@nowhere.example. Connect again (Ctrl+K).");
}

TEST_F(RemoteDispatch, RenameStaysOnOneServer) {
    const RemoteServer ftp{"me", "host", 21, RemoteProtocol::Ftp};
    RemoteServer ftps = ftp;
    ftps.protocol = RemoteProtocol::Ftps;
    RemoteServer other_user = ftp;
    other_user.user = "you";
    const RemoteHandle from{RemoteKind::Ftp, ftp, "/a", nullptr};
    // Besides the path, each target differs from `from` in one thing only: protocol, user or kind.
    // Host and port agree throughout, so comparing those alone would let a rename through.
    for (const RemoteHandle& to :
         {RemoteHandle{RemoteKind::Ftp, ftps, "/b", nullptr}, RemoteHandle{RemoteKind::Ftp, other_user, "/b", nullptr},
          RemoteHandle{RemoteKind::Sftp, ftp, "/b", nullptr}}) {
        Status st = remote_rename(from, to);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().kind, ErrorKind::Unsupported);
        EXPECT_EQ(st.error().text, "Cannot rename across servers");
    }
}

// Bytes that are not UTF-8 are a name as servers keep it; what no location
// can hold, or splits a path, is refused.
TEST_F(RemoteDispatch, ServerNamesThatALocationCannotHoldAreRefused) {
    // Control characters such as tab, 0x7F and U+0085 are refused, while U+00A0, just above that
    // range, is accepted. A byte that is not UTF-8 does not excuse the rest: in `\xc3\\` the lead
    // byte must not swallow the backslash as its second byte, or a separator would slip through.
    const std::pair<const char*, bool> names[] = {
        {"ok.txt", true},      {"Привет 🎉", true},   {"a\u00a0b", true}, {".hidden", true},
        {"", false},           {".", false},         {"..", false},      {"a/b", false},
        {"a\\b", false},       {"tab\there", false}, {"nl\nx", false},   {"del\x7f", false},
        {"nel\u0085x", false}, {"bad\xff", true},    {"\xc3", true},     {"\xCE\xF2\xF7\xB8\xF2.doc", true},
        {"\xff\x01", false},   {"\xff/x", false},    {"\xc3\\", false},
    };
    for (const auto& [name, ok] : names) {
        SCOPED_TRACE(name);
        Status st = check_remote_name(name);
        EXPECT_EQ(st.ok(), ok);
        if (!ok) {
            EXPECT_EQ(st.error().kind, ErrorKind::InvalidData);
            EXPECT_EQ(st.error().text, "Invalid filename in remote directory");
        }
    }
}

TEST_F(RemoteDispatch, RemoteItemsBecomeEntriesReachedByTheirUrl) {
    const RemoteServer server{"me", "host", 2121, RemoteProtocol::Ftp};
    RemoteEntry folder{"docs", {}};
    folder.info.is_dir = true;
    // The folder gets a size of its own, so that the 0 expected below shows it being dropped.
    folder.info.size = 4096;
    RemoteEntry link{"cur", {}};
    link.info.is_dir = true;
    link.info.is_link = true;
    RemoteEntry hidden{".profile", {}};
    hidden.info.size = 12;
    // The root path already ends in a slash, so `/` and `docs` must join as `/docs`; `/pub`
    // further down needs one added.
    const auto at_root = remote_entries({folder, link, hidden}, server, "/");
    ASSERT_EQ(at_root.size(), 3u);
    EXPECT_EQ(at_root[0].os_name, "ftp://me@host:2121/docs");
    EXPECT_EQ(at_root[0].size, 0u) << "folders count no bytes";
    EXPECT_TRUE(at_root[0].is_dir);
    EXPECT_TRUE(at_root[1].is_link);
    EXPECT_TRUE(at_root[1].is_dir);
    EXPECT_TRUE(at_root[2].hidden);
    EXPECT_EQ(at_root[2].size, 12u);
    EXPECT_FALSE(at_root[0].hidden);
    EXPECT_EQ(remote_entries({hidden}, server, "/pub")[0].os_name, "ftp://me@host:2121/pub/.profile");

    // A name that is not UTF-8 (CP1251 "Отчёт.doc"): reached by its bytes, shown readably.
    const std::string cp1251 = "\xCE\xF2\xF7\xB8\xF2.doc";
    // The URL keeps the name's own bytes, because a repaired name would no longer match the one on
    // the server; only the shown name equals the result of `to_valid_utf8`.
    const auto raw = remote_entries({RemoteEntry{cp1251, {}}}, server, "/pub");
    EXPECT_EQ(raw[0].os_name, "ftp://me@host:2121/pub/" + cp1251);
    EXPECT_EQ(raw[0].name, to_valid_utf8(cp1251));
    EXPECT_EQ(raw[0].extension, "doc");
}

TEST_F(RemoteDispatch, ConnectErrorTextsFollowTheLanguageTheyAreWordedIn) {
    // One error value is worded in both languages below, so the error itself must not fix the
    // language.
    const RemoteConnectError changed = HostKeyChanged{"SHA256:abc", 12};
    // Text from outside has no translation, so the Russian wording must give it unchanged.
    const RemoteConnectError other = OtherConnectError{Message::outside("host: the server does not respond")};
    EXPECT_EQ(test::english(connect_error_text(changed)),
              "The server key changed (SHA256:abc) and does not match known_hosts (line 12). Connection refused.");
    EXPECT_EQ(test::english(connect_error_text(UnknownHostKey{"SHA256:abc"})), "Unknown server key SHA256:abc");
    EXPECT_EQ(test::english(connect_error_text(AuthFailed{})), "Wrong user name, password or key");
    EXPECT_EQ(test::russian(connect_error_text(changed)),
              "Ключ сервера изменился (SHA256:abc) и не совпадает с записью в known_hosts "
              "(строка 12). Подключение отклонено.");
    EXPECT_EQ(test::russian(connect_error_text(AuthFailed{})), "Неверный логин, пароль или ключ");
    EXPECT_EQ(test::russian(connect_error_text(other)), "host: the server does not respond");
}

}  // namespace
}  // namespace varnwick
