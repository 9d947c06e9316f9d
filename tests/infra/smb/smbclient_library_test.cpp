// The SMB client library is not linked but opened on first use. Each case
// runs in a fresh copy of this test program (a library, once loaded, stays
// for the process): the case's DISABLED_ half is the body, run by the other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "domain/language.hpp"
#include "library_sonames.hpp"
#include "infra/smb/smb_fs.hpp"
#include "support/fresh_process.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

bool smbclient_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libsmbclient") != std::string::npos;
}

bool passes_alone(const std::string& test, const std::string& env, std::string& out) {
    return test::case_passes_alone("SmbClientLibrary." + test, env, out);
}

// Nothing of it is loaded until SMB is first used; then it is.
TEST(SmbClientLibrary, DISABLED_OpensOnFirstUse) {
    EXPECT_FALSE(smbclient_mapped());
    // A port on this machine nothing listens on (bound and let go): the call
    // fails, but only after the library made its context.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    smb_set_port(ntohs(address.sin_port));
    auto listed = smb_list_server("127.0.0.1");
    EXPECT_FALSE(listed.ok());
    EXPECT_TRUE(smbclient_mapped());
}

TEST(SmbClientLibrary, OpensOnFirstUse) {
    std::string out;
    EXPECT_TRUE(passes_alone("DISABLED_OpensOnFirstUse", "", out)) << out;
}

// A library that cannot be opened (here a broken file found first) makes
// every SMB call fail with a text that names it, in the interface language.
TEST(SmbClientLibrary, DISABLED_MissingLibraryIsReportedNotFatal) {
    {
        auto listed = smb_list_server("server");
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(test::english(listed.error()).rfind("SMB needs the library libsmbclient, which could not be loaded: ", 0), 0u)
            << test::english(listed.error());
        EXPECT_FALSE(smb_stat("\\\\server\\share\\file").ok());
    }
    auto opened = smb_open_file("\\\\server\\share\\file", false);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(test::russian(opened.error()).rfind("Для SMB нужна библиотека libsmbclient, её не удалось загрузить: ", 0), 0u)
        << test::english(opened.error());
}

TEST(SmbClientLibrary, MissingLibraryIsReportedNotFatal) {
    test::TempFolder folder{"smbclient"};
    std::ofstream(folder.path() + "/" VARNWICK_SONAME_SMBCLIENT) << "not a library";
    std::string out;
    EXPECT_TRUE(passes_alone("DISABLED_MissingLibraryIsReportedNotFatal", "LD_LIBRARY_PATH='" + folder.path() + "'",
                             out))
        << out;
}

}  // namespace
}  // namespace varnwick
