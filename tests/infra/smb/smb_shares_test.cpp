#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/cancel.hpp"
#include "domain/language.hpp"
#include "infra/remote/remote_connect.hpp"
#include "infra/smb/smb_backend.hpp"
#include "infra/smb/smb_peer.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class SmbSharesTest : public ::testing::Test {
protected:
    // One server for the suite: samba-dcerpcd takes seconds to start.
    static void SetUpTestSuite() {
        std::string base = (fs::temp_directory_path() / "varnwick-smb-XXXXXX").string();
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        dir = base;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        peer = std::make_unique<testing::SmbPeer>(dir);
    }
    static void TearDownTestSuite() {
        smb_forget_credentials("127.0.0.1");
        peer.reset();
        fs::remove_all(dir);
    }
    void SetUp() override {
        set_language(Language::English);
        if (!peer || !peer->available()) GTEST_SKIP() << "smbd did not start";
        smb_set_port(peer->port());
    }
    Result<Location, RemoteConnectError> connect(const std::string& host, const std::string& password) {
        ConnectRequest request;
        request.server = RemoteServer{testing::kSmbUser, host, 445, RemoteProtocol::Smb};
        request.password = password;
        return remote_connect(request, std::nullopt);
    }

    static inline std::string dir;
    static inline std::unique_ptr<testing::SmbPeer> peer;
};

TEST_F(SmbSharesTest, ShareListIsTheServersDiskShares) {
    auto connected = connect("\\\\127.0.0.1", testing::kSmbPassword);
    ASSERT_TRUE(connected) << connect_error_text(connected.error());
    const auto backend = smb_backend_new();
    auto listed = backend->smb_list_shares("\\\\127.0.0.1", CancelFlag{});
    ASSERT_TRUE(listed) << listed.error().text;

    std::set<std::string> ours, hidden;
    for (const auto& e : listed.value()) {
        ours.insert(e.name);
        if (e.hidden) hidden.insert(e.name);
        EXPECT_EQ(e.os_name, "\\\\127.0.0.1\\" + e.name);
        EXPECT_TRUE(e.is_dir);
        EXPECT_EQ(e.type(), "Network Share");
    }
    std::set<std::string> disk_rows;
    std::istringstream rows(peer->smbclient_list());
    for (std::string line; std::getline(rows, line);) {
        if (line.rfind("Disk|", 0) == 0) disk_rows.insert(line.substr(5, line.find('|', 5) - 5));
    }
    EXPECT_EQ(ours, disk_rows);
    EXPECT_EQ(ours, (std::set<std::string>{"photos", "adm$"}));
    EXPECT_EQ(hidden, std::set<std::string>{"adm$"});
}

TEST_F(SmbSharesTest, WrongPasswordIsAnAuthenticationFailure) {
    auto refused = connect("\\\\127.0.0.1", "wrong");
    ASSERT_FALSE(refused);
    EXPECT_EQ(connect_error_text(refused.error()), "Wrong user name, password or key");
    auto refused_share = connect("\\\\127.0.0.1\\photos", "wrong");
    ASSERT_FALSE(refused_share);
    EXPECT_EQ(connect_error_text(refused_share.error()), "Wrong user name, password or key");
    auto nul = connect("\\\\127.0.0.1", std::string("a\0b", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(connect_error_text(nul.error()), "The password contains an invalid character");
}

TEST_F(SmbSharesTest, ShareOpensAsAFolder) {
    fs::create_directory(peer->photos() + "/2024 Лето");
    std::ofstream(peer->photos() + "/пляж 🏖.jpg") << "jpeg bytes";
    auto opened = connect("\\\\127.0.0.1\\photos", testing::kSmbPassword);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), "\\\\127.0.0.1\\photos");
    const auto backend = smb_backend_new();
    auto listed = backend->smb_list_folder("\\\\127.0.0.1\\photos", CancelFlag{});
    ASSERT_TRUE(listed) << listed.error().text;
    std::map<std::string, std::uint64_t> items;
    for (const auto& e : listed.value()) items[e.name] = e.is_dir ? 0 : e.size + 1;
    EXPECT_EQ(items, (std::map<std::string, std::uint64_t>{{"2024 Лето", 0}, {"пляж 🏖.jpg", 11}}));
    EXPECT_FALSE(backend->smb_check_folder("\\\\127.0.0.1\\photos\\2024 Лето"));
    EXPECT_TRUE(backend->smb_check_folder("\\\\127.0.0.1\\photos\\missing"));
}

}  // namespace
}  // namespace varnwick
