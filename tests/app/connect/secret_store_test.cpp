#include "platform/secret_store.hpp"

#include <gtest/gtest.h>

#include "app/connect/keyring_peer.hpp"

namespace varnwick {
namespace {

using testing::KeyringPeer;

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!KeyringPeer::shared().available()) GTEST_SKIP() << "gnome-keyring-daemon did not start";
    }
    std::string search(const std::string& target) {
        // secret-tool prints the attributes on its error output.
        return KeyringPeer::shared().run({"sh", "-c", "secret-tool search --all target \"$1\" 2>&1", "sh", target});
    }
};

TEST_F(SecretStoreTest, MissingTargetReadsAsNothingAndDeletesWithoutError) {
    EXPECT_FALSE(credential_read("Varnwick:ftp://nobody@never.example").has_value());
    EXPECT_FALSE(credential_delete("Varnwick:ftp://nobody@never.example").has_value());
}

TEST_F(SecretStoreTest, WriteReadReplaceDeleteAsOutsideToolsSeeThem) {
    const std::string target = credential_target("ftp://anna@host.example:2121");
    ASSERT_EQ(target, "Varnwick:ftp://anna@host.example:2121");
    const std::string secret = "пароль 🔑 with \"quotes\" and\ttab";
    ASSERT_FALSE(credential_write(target, "anna", "first").has_value());
    ASSERT_FALSE(credential_write(target, "ánna", secret).has_value());
    EXPECT_EQ(credential_read(target), secret);

    const std::string found = search(target);
    EXPECT_NE(found.find("attribute.target = " + target), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.user = ánna"), std::string::npos) << found;
    // Writing twice keeps one item: the second user and secret only.
    EXPECT_EQ(found.find("attribute.user = anna"), std::string::npos) << found;
    EXPECT_EQ(KeyringPeer::shared().run({"secret-tool", "lookup", "target", target}), secret);

    // Another target is a separate secret.
    const std::string other = credential_target("FTP://anna@host.example:2121");
    ASSERT_FALSE(credential_write(other, "anna", "other").has_value());
    ASSERT_FALSE(credential_delete(target).has_value());
    EXPECT_FALSE(credential_read(target).has_value());
    EXPECT_EQ(search(target), "");
    EXPECT_EQ(credential_read(other), "other");
    ASSERT_FALSE(credential_delete(other).has_value());
}

TEST(SecretWipe, OverwritesAndEmpties) {
    std::string s(64, 'x');
    const char* data = s.data();
    wipe_secret(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(data[10], '\0');
}

}  // namespace
}  // namespace varnwick
