// OpenSSL's libraries are not linked but opened on first use. Each case runs
// in a fresh copy of this test program (a library, once loaded, stays for the
// process): the case's DISABLED_ half is the body, run by the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "domain/language.hpp"
#include "infra/content_hash.hpp"
#include "infra/ftp/ftp_channel.hpp"
#include "infra/sftp/known_hosts.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "library_sonames.hpp"
#include "support/fresh_process.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

bool mapped(const std::string& file_name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/" + file_name) != std::string::npos;
}

bool passes_alone(const std::string& test, const std::string& env, std::string& out) {
    return test::case_passes_alone("OpensslLibrary." + test, env, out);
}

const char* const kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Nothing of either is loaded until a hash or a TLS connection needs it, and
// the crypto library alone serves a hash.
TEST(OpensslLibrary, DISABLED_OpensOnFirstUse) {
    EXPECT_FALSE(mapped(VARNWICK_SONAME_LIBCRYPTO));
    EXPECT_FALSE(mapped(VARNWICK_SONAME_LIBSSL));
    CancelFlag cancel;
    auto hashed = sha256_hex_of_slice(std::string_view("abc"), cancel);
    ASSERT_TRUE(hashed.ok()) << test::english(hashed.error());
    EXPECT_EQ(*hashed, kAbcSha256);
    EXPECT_TRUE(mapped(VARNWICK_SONAME_LIBCRYPTO));
    EXPECT_FALSE(mapped(VARNWICK_SONAME_LIBSSL));
    // A channel with no connection under it: the handshake fails, but only
    // after the TLS library made its context.
    FtpChannel channel;
    EXPECT_FALSE(channel.start_tls("localhost").ok());
    EXPECT_TRUE(mapped(VARNWICK_SONAME_LIBSSL));
}

TEST(OpensslLibrary, OpensOnFirstUse) {
    std::string out;
    EXPECT_TRUE(passes_alone("DISABLED_OpensOnFirstUse", "", out)) << out;
}

// The TLS library cannot be opened (a broken file is found first): FTPS
// fails with a text that names it, in the interface language.
void expect_tls_refused() {
    {
        FtpChannel channel;
        Status started = channel.start_tls("localhost");
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(test::english(started.error()).rfind("FTPS needs the library libssl, which could not be loaded: ", 0), 0u)
            << test::english(started.error());
        EXPECT_FALSE(channel.is_secure());
    }
    FtpChannel channel;
    Status started = channel.start_tls("localhost");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(test::russian(started.error()).rfind("Для FTPS нужна библиотека libssl, её не удалось загрузить: ", 0), 0u)
        << test::english(started.error());
}

TEST(OpensslLibrary, DISABLED_MissingTlsLibrary) {
    expect_tls_refused();
    CancelFlag cancel;
    auto hashed = sha256_hex_of_slice(std::string_view("abc"), cancel);
    ASSERT_TRUE(hashed.ok()) << test::english(hashed.error());
    EXPECT_EQ(*hashed, kAbcSha256);
}

// Without the crypto library (the TLS library needs it, so it goes too) no
// hash is ever reported as made, and what only needs a name or a fingerprint
// still tells different inputs apart.
TEST(OpensslLibrary, DISABLED_MissingCryptoLibrary) {
    expect_tls_refused();
    CancelFlag cancel;
    {
        auto hashed = sha256_hex_of_slice(std::string_view("abc"), cancel);
        ASSERT_FALSE(hashed.ok()) << *hashed;
        EXPECT_EQ(test::english(hashed.error()).rfind("SHA-256 needs the library libcrypto, which could not be loaded: ", 0), 0u)
            << test::english(hashed.error());
    }
    {
        auto hashed = sha256_hex_of_slice(std::string_view("abc"), cancel);
        ASSERT_FALSE(hashed.ok()) << *hashed;
        EXPECT_EQ(test::russian(hashed.error()).rfind("Для SHA-256 нужна библиотека libcrypto, её не удалось загрузить: ", 0), 0u)
            << test::english(hashed.error());
    }
    // The staging folder of a target is found again by its name.
    const std::string staging = mounted_staging_folder_name("games.d64");
    EXPECT_EQ(staging, mounted_staging_folder_name("GAMES.D64"));
    EXPECT_NE(staging, mounted_staging_folder_name("tools.d64"));
    EXPECT_EQ(staging.size(), std::string("vw-d64-").size() + 16) << staging;
    // Accepting one server key must never accept another.
    EXPECT_NE(server_key_fingerprint("key one"), server_key_fingerprint("key two"));
    EXPECT_FALSE(mapped(VARNWICK_SONAME_LIBCRYPTO));
}

TEST(OpensslLibrary, MissingLibraryIsReportedNotFatal) {
    struct Case {
        const char* broken_file;
        const char* body;
    };
    for (const Case& c : {Case{VARNWICK_SONAME_LIBSSL, "DISABLED_MissingTlsLibrary"},
                          Case{VARNWICK_SONAME_LIBCRYPTO, "DISABLED_MissingCryptoLibrary"}}) {
        SCOPED_TRACE(c.broken_file);
        test::TempFolder folder{"openssl"};
        std::ofstream(folder / c.broken_file) << "not a library";
        std::string out;
        EXPECT_TRUE(passes_alone(c.body, "LD_LIBRARY_PATH='" + folder.path() + "'", out)) << out;
    }
}

}  // namespace
}  // namespace varnwick
