#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

constexpr auto kNone = std::nullopt;

}  // namespace

TEST(RemoteParse, ServersAndNormalisedPaths) {
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        std::uint16_t port;
        RemoteProtocol protocol;
        const char* path;
        const char* canonical;
    };
    const Case cases[] = {
        {"SFTP://Pi@Host:0022/./a//b/../c/", "Pi", "Host", 22, RemoteProtocol::Sftp, "/a/c", "sftp://Pi@Host/a/c"},
        {"ftp://anonymous@host/", "anonymous", "host", 21, RemoteProtocol::Ftp, "/", "ftp://anonymous@host/"},
        {"ftp://anonymous@host", "anonymous", "host", 21, RemoteProtocol::Ftp, "/", "ftp://anonymous@host/"},
        {"ftps://u@h:990/x", "u", "h", 990, RemoteProtocol::Ftps, "/x", "ftps://u@h:990/x"},
        {"sftp://pi@host:+2222/", "pi", "host", 2222, RemoteProtocol::Sftp, "/", "sftp://pi@host:2222/"},
        {"sftp://pi@host:0/", "pi", "host", 0, RemoteProtocol::Sftp, "/", "sftp://pi@host:0/"},
        {"sftp://pi@[fe80::1]:2222/x", "pi", "fe80::1", 2222, RemoteProtocol::Sftp, "/x", "sftp://pi@[fe80::1]:2222/x"},
        {"ftp://anonymous@[fe80::1]:21/", "anonymous", "fe80::1", 21, RemoteProtocol::Ftp, "/",
         "ftp://anonymous@[fe80::1]/"},
        {"sftp://pi@[::1]/", "pi", "::1", 22, RemoteProtocol::Sftp, "/", "sftp://pi@[::1]/"},
        {"sftp://me@work@host/", "me@work", "host", 22, RemoteProtocol::Sftp, "/", "sftp://me@work@host/"},
        {"mtp://  Phone name  /DCIM", "", "Phone name", 0, RemoteProtocol::Mtp, "/DCIM", "mtp://Phone name/DCIM"},
        {"sftp:\\\\pi@host\\home", "pi", "host", 22, RemoteProtocol::Sftp, "/home", "sftp://pi@host/home"},
        {"sftp://pi@host/../..", "pi", "host", 22, RemoteProtocol::Sftp, "/", "sftp://pi@host/"},
        {"sftp://pi@host/a%20b", "pi", "host", 22, RemoteProtocol::Sftp, "/a%20b", "sftp://pi@host/a%20b"},
        {"ftp://пользователь@хост/папка", "пользователь", "хост", 21, RemoteProtocol::Ftp, "/папка",
         "ftp://пользователь@хост/папка"},
        // A server's names are bytes: CP1251 "Отчёт" below the server.
        {"sftp://pi@host/\xCE\xF2\xF7\xB8\xF2/a", "pi", "host", 22, RemoteProtocol::Sftp, "/\xCE\xF2\xF7\xB8\xF2/a",
         "sftp://pi@host/\xCE\xF2\xF7\xB8\xF2/a"},
        {"ftp://u@h/x/\xff", "u", "h", 21, RemoteProtocol::Ftp, "/x/\xff", "ftp://u@h/x/\xff"},
    };
    for (const auto& c : cases) {
        const auto loc = parse_remote_location(c.text);
        ASSERT_TRUE(loc) << c.text;
        EXPECT_EQ(loc->server.user, c.user) << c.text;
        EXPECT_EQ(loc->server.host, c.host) << c.text;
        EXPECT_EQ(loc->server.port, c.port) << c.text;
        EXPECT_EQ(loc->server.protocol, c.protocol) << c.text;
        EXPECT_EQ(loc->path, c.path) << c.text;
        EXPECT_EQ(remote_canonical_url(c.text), c.canonical) << c.text;
        EXPECT_EQ(remote_display_url(c.text), c.canonical) << c.text;
        // The printed form parses back to the same place.
        const auto again = parse_remote_location(c.canonical);
        ASSERT_TRUE(again) << c.canonical;
        EXPECT_EQ(again->server, loc->server) << c.canonical;
        EXPECT_EQ(again->path, loc->path) << c.canonical;
    }
}

TEST(RemoteParse, RefusedAddresses) {
    const char* refused[] = {
        "ftp://host/",            // no user
        "sftp://@host/",          // empty user
        "sftp://pi@host:65536/",  // port too large
        "sftp://pi@host:/",       // empty port
        "sftp://pi@host:+/",      // lone sign
        "sftp://pi@host:-1/",     // sign not allowed
        "sftp://pi@host:22a/",    // not a number
        "sftp://pi@[fe80::1]x/",  // text after the bracket
        "sftp://pi@[fe80::1/",    // no closing bracket
        "sftp://pi@[]/",          // empty bracketed host
        "sftp://pi@/x",           // empty host
        "sftp://pi@:22/",         // empty host before the port
        "mtp://   /DCIM",         // blank device
        "smb://nas4/photos",      // SMB is never a location
        "http://pi@host/",        // unknown scheme
        "sftp//pi@host/",         // no scheme separator
        "C:\\Users",
        "/home/pi",
        "",
        "ftp://bob:secret@host/",  // a password in the user part
        "sftp://a:b@c@host/",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(parse_remote_location(text)) << text;
        EXPECT_FALSE(remote_canonical_url(text)) << text;
    }
    // A server part that is not text names no server, yet the text stays remote.
    for (const char* text : {"sftp://p\xffi@host/", "ftp://u@h\xff/x", "mtp://Ph\xffone/"}) {
        EXPECT_FALSE(parse_remote_location(text)) << text;
        EXPECT_TRUE(is_remote_location(text)) << text;
    }
}

TEST(RemoteParse, KindByScheme) {
    EXPECT_TRUE(is_remote_location("ftp://host/"));  // by its scheme alone
    EXPECT_FALSE(parse_remote_location("ftp://host/"));
    EXPECT_EQ(location_parent("ftp://host/"), Location());
    const auto url = parse_remote_url("SFTP:\\\\pi@host\\a");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->first, RemoteProtocol::Sftp);
    EXPECT_EQ(url->second, "pi@host/a");
    EXPECT_FALSE(parse_remote_url("smb://nas4/x"));

    struct Case {
        const char* scheme;
        RemoteProtocol protocol;
    };
    const Case schemes[] = {{"sftp", RemoteProtocol::Sftp}, {"FTP", RemoteProtocol::Ftp},
                            {"Ftps", RemoteProtocol::Ftps}, {"smb", RemoteProtocol::Smb},
                            {"MTP", RemoteProtocol::Mtp},   {"ftpx", RemoteProtocol::None},
                            {"", RemoteProtocol::None},     {"sft", RemoteProtocol::None}};
    for (const auto& c : schemes) EXPECT_EQ(remote_protocol_of_scheme(c.scheme), c.protocol) << c.scheme;

    struct KindCase {
        const char* text;
        LocationKind kind;
    };
    const KindCase kinds[] = {
        {"", LocationKind::ThisPc},
        {"d64+ftp://u@h/a.d64", LocationKind::FtpDiskImage},
        {"D64+FTPS://u@h/a.d64/X", LocationKind::FtpDiskImage},
        {"\\\\nas4", LocationKind::SmbServer},
        {"sftp://pi@host/", LocationKind::Remote},
        {"mtp://Phone/", LocationKind::Remote},
        {"\\\\nas4\\photos", LocationKind::Local},
        {"C:\\Users", LocationKind::Local},
        {"/home", LocationKind::Local},
        {"//nas4", LocationKind::Local},  // "//" begins a POSIX path here
        // Names that are not UTF-8 leave the kind to the form.
        {"sftp://pi@host/\xCE\xF2", LocationKind::Remote},
        {"ftp://u@h:2121/a/\xff/b", LocationKind::Remote},
        {"ftp://u@\xff/", LocationKind::Remote},
        {"mtp://Phone/\xff", LocationKind::Remote},
        {"d64+ftp://u@h/\xff/a.d64", LocationKind::FtpDiskImage},
        {"\\\\nas4\\photos\\\xff", LocationKind::Local},
        {"/home/\xff", LocationKind::Local},
    };
    for (const auto& c : kinds) EXPECT_EQ(location_kind(c.text), c.kind) << c.text;
}

TEST(RemoteParse, PasswordInAddressIsRefused) {
    EXPECT_FALSE(remote_server_from_url("ftp://bob:secret@host/"));
    // The refused text never reaches a printed or stored form.
    EXPECT_FALSE(remote_display_url("ftp://bob:secret@host/dir"));
    EXPECT_FALSE(location_parent("ftp://bob:secret@host/dir")->find("secret") != std::string::npos);
}

TEST(RemoteServerUrl, FromAddresses) {
    auto s = remote_server_from_url("smb://nas4/photos");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->host, "\\\\nas4\\photos");
    EXPECT_EQ(s->port, 445);
    EXPECT_EQ(s->protocol, RemoteProtocol::Smb);
    EXPECT_EQ(s->user, "");

    s = remote_server_from_url("smb://DOM%5Cuser@nas4/My%20Photos");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->user, "DOM\\user");
    EXPECT_EQ(s->host, "\\\\nas4\\My Photos");
    EXPECT_EQ(remote_server_url(*s), "smb://DOM%5Cuser@nas4/My%20Photos");

    s = remote_server_from_url("sftp://pi@host:2222/home/pi");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->port, 2222);
    EXPECT_FALSE(remote_server_from_url("sftp:\\\\pi@host\\home"));
    EXPECT_FALSE(remote_server_from_url("gopher://pi@host/"));
    EXPECT_FALSE(remote_server_from_url("smb://nas4/bad:name"));
    EXPECT_FALSE(remote_server_from_url("smb://nas4/%FF"));
    EXPECT_FALSE(remote_server_from_url("smb://admin@/x"));
}

TEST(RemoteServerUrl, Printing) {
    struct Case {
        RemoteServer server;
        const char* display;
        const char* url;
    };
    const Case cases[] = {
        {{"pi", "host", 22, RemoteProtocol::Sftp}, "pi@host", "sftp://pi@host"},
        {{"pi", "host", 2222, RemoteProtocol::Sftp}, "pi@host:2222", "sftp://pi@host:2222"},
        {{"anonymous", "fe80::1", 2121, RemoteProtocol::Ftp},
         "anonymous@[fe80::1]:2121",
         "ftp://anonymous@[fe80::1]:2121"},
        {{"u", "h", 21, RemoteProtocol::Ftps}, "u@h", "ftps://u@h"},
        {{"", "Phone name", 0, RemoteProtocol::Mtp}, "Phone name", "mtp://Phone name"},
        {{"admin", "\\\\nas4\\photos", 445, RemoteProtocol::Smb}, "admin@nas4", "smb://admin@nas4/photos"},
        {{"", "\\\\nas4", 445, RemoteProtocol::Smb}, "nas4", "smb://nas4"},
        {{"a b@c", "\\\\nas4\\Фото\\x y", 445, RemoteProtocol::Smb},
         "a%20b%40c@nas4",
         "smb://a%20b%40c@nas4/%D0%A4%D0%BE%D1%82%D0%BE/x%20y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remote_host_display(c.server), c.display);
        EXPECT_EQ(remote_server_url(c.server), c.url);
    }
    const RemoteServer pi{"pi", "host", 22, RemoteProtocol::Sftp};
    EXPECT_EQ(remote_url_with_path(pi, "/"), "sftp://pi@host/");
    EXPECT_EQ(remote_url_with_path(pi, "/home/pi"), "sftp://pi@host/home/pi");
    EXPECT_EQ(remote_url_with_path(pi, "//x"), "sftp://pi@host/x");
    const RemoteServer share{"", "\\\\nas4\\photos", 445, RemoteProtocol::Smb};
    EXPECT_EQ(remote_url_with_path(share, "/2024//jan/"), "\\\\nas4\\photos\\2024\\jan");
    EXPECT_EQ(remote_url_with_path(share, "/"), "\\\\nas4\\photos");
}

TEST(SmbInput, ConnectionDialogForms) {
    const std::string address_error = "Enter a server or share path, such as \\\\nas4 or \\\\nas4\\photos";
    auto ok = smb_server_from_input("  //nas4/photos/  ", "  admin  ");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->host, "\\\\nas4\\photos");
    EXPECT_EQ(ok->user, "admin");
    EXPECT_EQ(ok->port, 445);

    ok = smb_server_from_input("\\\\nas4", "DOMAIN\\user");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->host, "\\\\nas4");
    EXPECT_EQ(ok->user, "DOMAIN\\user");

    ok = smb_server_from_input("SMB://nas4/My%20Photos", "user@domain");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->host, "\\\\nas4\\My Photos");
    EXPECT_EQ(ok->user, "user@domain");

    const char* bad_addresses[] = {
        "\\\\nas4\\\\photos", "smb://admin@nas4", "nas4",          "\\",           "\\\\",
        "ftp://nas4/x",       "\\\\na@s4",        "\\\\nas4\\con", "\\\\nas4\\a.", "\\\\nas4\\a*b"};
    for (const char* a : bad_addresses) {
        const auto r = smb_server_from_input(a, "admin");
        ASSERT_FALSE(r) << a;
        EXPECT_EQ(test::english(r.error()), address_error) << a;
        EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
    }
    const char* bad_users[] = {"a:b", "a/b", "a\tb",
                               "a\xC2\x85"
                               "b"};
    for (const char* u : bad_users) {
        const auto r = smb_server_from_input("\\\\nas4", u);
        ASSERT_FALSE(r) << u;
        EXPECT_EQ(test::english(r.error()), "Invalid SMB user name") << u;
    }
    EXPECT_EQ(test::russian(smb_server_from_input("\\\\nas4", "a:b").error()), "Недопустимое имя пользователя SMB");
    EXPECT_EQ(test::russian(smb_server_from_input("x", "").error()),
              "Введите адрес сервера или общей папки, например \\\\nas4 или \\\\nas4\\photos");
}

// A share on another port than 445: "\\server:port\share" in the form,
// "smb://server:port/share" in saved connections; the port leaves the share
// path and comes back when the form is filled again.
TEST(SmbInput, PortAfterTheServerName) {
    struct Case {
        const char* address;
        const char* host;
        std::uint16_t port;
        const char* url;
    };
    for (const Case& c : {Case{"\\\\nas4:2445\\фото 📷", "\\\\nas4\\фото 📷", 2445, "smb://u@nas4:2445/%D1%84%D0%BE%D1%82%D0%BE%20%F0%9F%93%B7"},
                          Case{"//nas4:1445", "\\\\nas4", 1445, "smb://u@nas4:1445"},
                          Case{"\\\\nas4:445\\photos", "\\\\nas4\\photos", 445, "smb://u@nas4/photos"},
                          Case{"smb://nas4:2445/photos", "\\\\nas4\\photos", 2445, "smb://u@nas4:2445/photos"}}) {
        SCOPED_TRACE(c.address);
        auto server = smb_server_from_input(c.address, "u");
        ASSERT_TRUE(server) << test::english(server.error());
        EXPECT_EQ(server->host, c.host);
        EXPECT_EQ(server->port, c.port);
        const std::string url = remote_server_url(*server);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(remote_server_from_url(url), server.value());
        const std::string typed = smb_input_address(*server);
        EXPECT_EQ(smb_server_from_input(typed, "u").value(), server.value()) << typed;
    }
    for (const char* bad : {"\\\\nas4:0\\x", "\\\\nas4:65536", "\\\\nas4:\\x", "\\\\nas4:x1", "\\\\:2445\\x",
                            "smb://nas4:99999/x"}) {
        EXPECT_FALSE(smb_server_from_input(bad, "u")) << bad;
    }
}

TEST(SmbServers, ServerNamesAndShareRoots) {
    struct Case {
        const char* text;
        std::optional<std::string> server;
    };
    const Case cases[] = {
        {"\\\\nas4", "nas4"}, {"\\\\nas4\\", "nas4"}, {"\\\\nas4\\/", "nas4"}, {"\\\\nas4\\photos", kNone},
        {"\\\\", kNone},      {"\\\\a@b", kNone},     {"//nas4/", kNone},  // "//" is a POSIX path on this host
        {"\\\\con", kNone},   {"\\\\nas\xff", kNone}, {"nas4", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(smb_server_of(c.text), c.server) << c.text;

    EXPECT_TRUE(is_valid_host_name("nas4"));
    EXPECT_TRUE(is_valid_host_name("192.168.1.10"));
    for (const char* bad : {"", "a@b", "a:b", "nas.", "aux", "a/b", ".."}) EXPECT_FALSE(is_valid_host_name(bad)) << bad;

    EXPECT_EQ(smb_share_root({"", "\\\\nas4\\photos\\2024", 445, RemoteProtocol::Smb}), "\\\\nas4\\photos");
    EXPECT_EQ(smb_share_root({"", "\\\\nas4\\photos", 445, RemoteProtocol::Smb}), "\\\\nas4\\photos");
    EXPECT_EQ(smb_share_root({"", "\\\\nas4", 445, RemoteProtocol::Smb}), kNone);
    EXPECT_EQ(smb_share_root({"", "\\\\nas4\\x", 22, RemoteProtocol::Sftp}), kNone);

    EXPECT_EQ(share_root_server("\\\\nas4\\photos"), "\\\\nas4");
    EXPECT_EQ(share_root_server("\\\\nas4\\photos\\"), "\\\\nas4");
    EXPECT_EQ(share_root_server("\\\\?\\UNC\\nas4\\photos"), "\\\\nas4");
    EXPECT_EQ(share_root_server("\\\\nas4\\photos\\2024"), kNone);
    EXPECT_EQ(share_root_server("\\\\nas4"), kNone);
    EXPECT_EQ(share_root_server("C:\\"), kNone);
}

TEST(FtpDiskImages, ParseAndPrint) {
    struct Case {
        const char* text;
        std::optional<std::string> image;
        std::string inner;
    };
    const Case cases[] = {
        {"d64+ftp://user@host/disks/games.d64", "ftp://user@host/disks/games.d64", ""},
        {"d64+ftp://user@host/disks/games.d64/GAME.PRG", "ftp://user@host/disks/games.d64", "GAME.PRG"},
        {"D64+FTP://user@host/a.d64", "ftp://user@host/a.d64", ""},
        {"d64+ftps://u@h:2121/X.D64/", "ftps://u@h:2121/X.D64", ""},
        {"d64+ftp://user@host/disks/games.d64/x/y", kNone, ""},
        {"d64+sftp://pi@host/a.d64", "sftp://pi@host/a.d64", ""},
        {"d64+sftp://pi@host/home/pi/Диск 🎵.D81/GAME.prg", "sftp://pi@host/home/pi/Диск 🎵.D81", "GAME.prg"},
        {"d64+mtp://Phone/Card/two.d71", "mtp://Phone/Card/two.d71", ""},
        {"d64+smb://host/share/a.d64", kNone, ""},
        {"d64+ftp://user@host/a.zip", kNone, ""},
        {"d64+ftp://user@host/.d64", kNone, ""},
        {"d64+ftp://user@host/", kNone, ""},
        {"d64+ftp://host/a.d64", kNone, ""},
    };
    for (const auto& c : cases) {
        const auto p = parse_ftp_disk_image_location(c.text);
        if (!c.image) {
            EXPECT_FALSE(p) << c.text;
            continue;
        }
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->image_url, *c.image) << c.text;
        EXPECT_EQ(p->inner, c.inner) << c.text;
    }
    EXPECT_TRUE(is_ftp_disk_image_location("d64+ftp:whatever"));
    EXPECT_TRUE(is_ftp_disk_image_location("d64+sftp://pi@host/a.d64"));
    EXPECT_FALSE(is_ftp_disk_image_location("d64+smb://host/share/a.d64"));
    EXPECT_FALSE(is_ftp_disk_image_location("d64+file:///a.d64"));
    EXPECT_TRUE(is_disk_image_on_ftp("d64+ftps://u@h/a.d64/P"));
    EXPECT_FALSE(is_disk_image_on_ftp("d64+sftp://pi@host/a.d64"));
    EXPECT_FALSE(is_disk_image_on_ftp("ftp://u@h/a.d64"));
    EXPECT_EQ(remote_canonical_url("D64+FTP://user@host/a.d64"), "d64+ftp://user@host/a.d64");
    EXPECT_EQ(remote_canonical_url("d64+ftp://user@host:21/./d/a.d64/P"), "d64+ftp://user@host/d/a.d64/P");
    EXPECT_EQ(remote_display_url("d64+ftp://user@host/d/a.d64/P"), "ftp://user@host/d/a.d64/P");
    EXPECT_EQ(ftp_disk_image_location_of("ftp://user@host/disks/GAMES.D64"), "d64+ftp://user@host/disks/GAMES.D64");
    EXPECT_EQ(ftp_disk_image_location_of("ftp://user@host/disks/.d64"), kNone);
    EXPECT_EQ(ftp_disk_image_location_of("sftp://pi@host/a.d64"), "d64+sftp://pi@host/a.d64");
    EXPECT_EQ(ftp_disk_image_location_of("mtp://Phone/Card/b.d81"), "d64+mtp://Phone/Card/b.d81");
    EXPECT_EQ(remote_parent("d64+sftp://pi@host/d/a.d71/P"), "d64+sftp://pi@host/d/a.d71");
    EXPECT_EQ(ftp_disk_image_location_of("ftp://user@host/a.prg"), kNone);
}

// Images on SMB shares: "d64+" before the share path. The names of the share
// path come back exactly as they were, and no text of this form is taken for
// a share path or a server (it would list the share instead of the image).
TEST(FtpDiskImages, ShareFormRoundTrips) {
    struct Case {
        const char* folder;  // the share folder holding the image
        const char* image;   // the image's file name
        const char* member;  // a file of the image
    };
    const Case cases[] = {
        {"\\\\nas4\\games", "a.d64", "GAME.prg"},
        {"\\\\nas4\\games\\Диски 🎵", "игра 🎮.d64", "ИГРА (2).prg"},
        {"\\\\nas4\\adm$\\ two  blanks ", " disk  one .D71", "A B.seq"},
        {"\\\\127.0.0.1\\photos\\x.d64 folder\\d64+ftp", "100% #1 + more.d81", "unnamed.usr"},
        {"\\\\nas4\\Диски 🎵", "ü.d64", "x.del"},
    };
    for (const Case& c : cases) {
        const std::string folder = c.folder;
        const std::string image = folder + "\\" + c.image;
        SCOPED_TRACE(image);
        const auto root = ftp_disk_image_location_of(image);
        ASSERT_EQ(root, "d64+" + image);
        const std::string member = disk_image_member_location(*root, c.member);
        EXPECT_EQ(member, *root + "\\" + c.member);

        for (const auto& [text, inner] : {std::pair{*root, std::string()}, std::pair{member, std::string(c.member)}}) {
            const auto parsed = parse_ftp_disk_image_location(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            EXPECT_EQ(parsed->image_url, image);
            EXPECT_EQ(parsed->inner, inner);
            EXPECT_EQ(location_kind(text), LocationKind::FtpDiskImage);
            EXPECT_EQ(remote_canonical_url(text), text);
            EXPECT_FALSE(is_disk_image_on_ftp(text));
            EXPECT_FALSE(is_smb_share_path(text));
            EXPECT_FALSE(smb_server_of(text));
            EXPECT_FALSE(parse_remote_url(text));
        }
        EXPECT_EQ(remote_display_url(*root), image);
        EXPECT_EQ(remote_display_url(member), image + "\\" + c.member);
        // ".." and Backspace: the file goes up to the image, the image to its share folder.
        EXPECT_EQ(location_parent(member), *root);
        EXPECT_EQ(location_parent(*root), path_parent(image));
        EXPECT_EQ(remote_parent(*root), path_parent(image));
    }
    // Written with other separators, letter case or a trailing "\": the canonical form.
    EXPECT_EQ(remote_canonical_url("D64+\\\\nas4/games//a.d64/GAME.prg"), "d64+\\\\nas4\\games\\a.d64\\GAME.prg");
    EXPECT_EQ(remote_canonical_url("d64+\\\\nas4\\games\\a.d64\\"), "d64+\\\\nas4\\games\\a.d64");
    EXPECT_EQ(remote_display_url("d64+\\\\nas4\\games\\.\\a.d64"), "\\\\nas4\\games\\a.d64");
    // The share root is the parent of an image right in the share.
    EXPECT_EQ(location_parent("d64+\\\\nas4\\games\\a.d64"), "\\\\nas4\\games\\");
}

TEST(FtpDiskImages, ShareFormRefusals) {
    const char* const refused[] = {
        "d64+\\\\nas4",                      // no share
        "d64+\\\\nas4\\games",               // no image
        "d64+\\\\nas4\\games.d64",           // a share is no image
        "d64+\\\\nas4\\games\\a.zip",        // not a disk image
        "d64+\\\\nas4\\games\\.d64",         // no name before the extension
        "d64+\\\\nas4\\games\\a.d64\\x\\y",  // images hold no folders
        "d64+\\\\nas4\\games\\..\\a.d64",    // no way out of the share
        "d64+\\\\u@nas4\\games\\a.d64",      // no user in a share path
        "d64+\\\\?\\UNC\\nas4\\games\\a.d64",
        "d64+\\\\nas4\\games\\\xff.d64",  // not UTF-8
        "\\\\nas4\\games\\a.d64",         // the share path itself is a file, not an image
        "d64+smb://nas4/games/a.d64",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(parse_ftp_disk_image_location(text)) << text;
        EXPECT_FALSE(remote_canonical_url(text)) << text;
    }
    EXPECT_EQ(location_kind("\\\\nas4\\games\\a.d64"), LocationKind::Local);
    EXPECT_EQ(ftp_disk_image_location_of("\\\\nas4\\games\\a.prg"), kNone);
    EXPECT_EQ(ftp_disk_image_location_of("\\\\nas4\\games"), kNone);
    EXPECT_EQ(ftp_disk_image_location_of("\\\\nas4\\games\\..\\a.d64"), kNone);
    EXPECT_EQ(ftp_disk_image_location_of("\\\\nas4\\games\\x/a.D81"), "d64+\\\\nas4\\games\\x\\a.D81");
}

TEST(Locations, Parents) {
    struct Case {
        const char* text;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"", kNone},
        {"sftp://pi@host/home", "sftp://pi@host/"},
        {"sftp://pi@host/home/pi/", "sftp://pi@host/home"},
        {"sftp://pi@host/", ""},
        {"ftp://host/x", ""},
        {"mtp://Phone/DCIM", "mtp://Phone/"},
        {"d64+ftp://user@host/disks/games.d64/GAME.PRG", "d64+ftp://user@host/disks/games.d64"},
        {"d64+ftp://user@host/disks/games.d64", "ftp://user@host/disks"},
        {"d64+ftp://user@host/games.d64", "ftp://user@host/"},
        {"C:\\", ""},
        {"C:\\Users", "C:\\"},
        {"C:\\Users\\me\\", "C:\\Users"},
        {"C:/Users/me", "C:/Users"},
        {"C:", ""},
        {"C:\\Downloads\\demo.zip\\docs", "C:\\Downloads\\demo.zip"},
        {"\\\\nas4", ""},
        {"\\\\nas4\\photos", "\\\\nas4"},
        {"\\\\nas4\\photos\\2024", "\\\\nas4\\photos\\"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\"},
        {"/", ""},
        {"/home", "/"},
        {"/home/user/", "/home"},
        {"/home//user", "/home"},
        {"/a\\b", "/"},  // "\" is an ordinary character in a POSIX name
        {"//nas4", "/"},
        {"/mnt/x.zip/docs", "/mnt/x.zip"},
        {"relative", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(location_parent(c.text), c.parent) << c.text;

    EXPECT_EQ(remote_parent("sftp://pi@host/"), kNone);
    EXPECT_EQ(remote_parent("C:\\x"), kNone);
}

TEST(Locations, JoinsAndNames) {
    EXPECT_EQ(remote_join("sftp://pi@host/", "a b"), "sftp://pi@host/a b");
    EXPECT_EQ(remote_join("sftp://pi@host:2222/home", "x"), "sftp://pi@host:2222/home/x");
    EXPECT_EQ(remote_join("ftp://host/", "x"), kNone);
    EXPECT_EQ(remote_file_name("sftp://pi@host/home/pi"), "pi");
    EXPECT_EQ(remote_file_name("sftp://pi@host/"), "");
    EXPECT_EQ(remote_file_name("C:\\x"), kNone);

    struct Case {
        const char* text;
        const char* name;
    };
    const Case names[] = {
        {"C:\\", "C:"},
        {"\\\\nas4\\photos", "photos"},
        {"\\\\nas4\\photos\\", "photos"},
        {"mtp://Phone name/DCIM/Camera", "Phone name"},
        {"sftp://pi@host/", "sftp://pi@host"},
        {"/", "/"},
        {"/mnt/usb/", "/mnt/usb"},
        {"/bad\xff", "/bad\xEF\xBF\xBD"},
    };
    for (const auto& c : names) EXPECT_EQ(location_name(c.text), c.name) << c.text;
}

TEST(Locations, Containment) {
    struct Case {
        const char* location;
        const char* folder;
        bool inside;
    };
    const Case cases[] = {
        {"sftp://pi@host/home/pi/docs", "sftp://pi@host/home/pi", true},
        {"sftp://pi@host/home/pi", "sftp://pi@host/home/pi/", true},
        {"sftp://pi@host/home/pictures", "sftp://pi@host/home/pi", false},
        {"sftp://pi@host/anything", "sftp://pi@host/", true},
        {"ftp://u@h/x", "ftp://u@h:2121/", false},
        {"ftp://u@h/x", "ftps://u@h/", false},
        {"ftp://u@h/x", "ftp://v@h/", false},
        {"ftp://u@H/x", "ftp://u@h/", false},
        {"C:\\a\\b", "C:\\a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(remote_contains(c.location, c.folder), c.inside) << c.location;
}
