#include "platform/secret_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "app/connect/keyring_peer.hpp"
#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"
#include "support/app_language_check.hpp"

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
    const std::string filed = "varnwick:ftp://anna@host.example:2121";
    const std::string secret = "пароль 🔑 with \"quotes\" and\ttab";
    ASSERT_FALSE(credential_write(target, "anna", "first").has_value());
    ASSERT_FALSE(credential_write(target, "ánna", secret).has_value());
    EXPECT_EQ(credential_read(target), secret);

    const std::string found = search(filed);
    EXPECT_NE(found.find("attribute.target = " + filed), std::string::npos) << found;
    EXPECT_NE(found.find("attribute.user = ánna"), std::string::npos) << found;
    // Writing twice keeps one item: the second user and secret only.
    EXPECT_EQ(found.find("attribute.user = anna"), std::string::npos) << found;
    EXPECT_EQ(KeyringPeer::shared().run({"secret-tool", "lookup", "target", filed}), secret);

    ASSERT_FALSE(credential_delete(target).has_value());
    EXPECT_FALSE(credential_read(target).has_value());
    EXPECT_EQ(search(filed), "");
}

// Names that differ only in letter case are one secret, as the saved
// connections take them: writing under one replaces the other, and deleting
// under either leaves nothing behind, also of items filed before in mixed case.
TEST_F(SecretStoreTest, TargetsDifferingInCaseAreOneSecret) {
    const std::string lower = credential_target("sftp://anna@nas.local:22");
    const std::string upper = credential_target("SFTP://Anna@NAS.local:22");
    ASSERT_FALSE(credential_write(upper, "Anna", "first").has_value());
    EXPECT_EQ(credential_read(lower), "first");
    ASSERT_FALSE(credential_write(lower, "anna", "second").has_value());
    EXPECT_EQ(credential_read(upper), "second");
    ASSERT_FALSE(credential_delete(upper).has_value());
    EXPECT_FALSE(credential_read(lower).has_value());
    EXPECT_EQ(search(lower), "");
    EXPECT_EQ(search(upper), "");

    // Items another version filed under the exact mixed-case name.
    const std::string legacy = credential_target("ftp://Bob@Files.example");
    for (const char* user : {"Bob", "bob"}) {
        int status = -1;
        KeyringPeer::shared().run({"sh", "-c", "printf old | secret-tool store --label=x target \"$1\" user \"$2\"",
                                   "sh", legacy, user},
                                  &status);
        ASSERT_EQ(status, 0);
    }
    EXPECT_EQ(credential_read(legacy), "old");
    ASSERT_FALSE(credential_delete(credential_target("FTP://bob@files.example")).has_value());
    EXPECT_EQ(search(legacy), "");
    EXPECT_FALSE(credential_read(legacy).has_value());
}

// Items that earlier versions stored through the keyring library's variadic
// call (same schema, attributes "target" and "user") are found, replaced in
// place and deleted as before.
TEST_F(SecretStoreTest, ItemsStoredByEarlierVersionsAreFoundReplacedAndDeleted) {
    using Store = decltype(&secret_password_store_sync);
    const auto store =
        reinterpret_cast<Store>(platform::symbol_on_demand(VARNWICK_SONAME_SECRET, "secret_password_store_sync"));
    ASSERT_NE(store, nullptr);
    static const SecretSchema schema = {
        "org.varnwick.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    struct Case {
        std::string key, user, secret;
    };
    const Case cases[] = {
        {"sftp://anna@nas.local:22", "anna", "plain"},
        {"ftp://борис@сервер.example", "борис", "пароль 🔑 ünïcödé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string target = credential_target(c.key);
        const std::string filed = "varnwick:" + c.key;
        GError* error = nullptr;
        ASSERT_TRUE(store(&schema, SECRET_COLLECTION_DEFAULT, target.c_str(), c.secret.c_str(), nullptr, &error,
                          "target", filed.c_str(), "user", c.user.c_str(), nullptr));
        ASSERT_EQ(error, nullptr);
        EXPECT_EQ(credential_read(target), c.secret);

        ASSERT_FALSE(credential_write(target, c.user, "new " + c.secret).has_value());
        EXPECT_EQ(credential_read(target), "new " + c.secret);
        const std::string found = search(filed);
        EXPECT_EQ(found.find("[/"), found.rfind("[/")) << "one item only: " << found;

        ASSERT_FALSE(credential_delete(target).has_value());
        EXPECT_FALSE(credential_read(target).has_value());
        EXPECT_EQ(search(filed), "");
    }
}

// The new secret is stored before the old one goes: a store the keyring
// refuses leaves the old secret in place.
TEST_F(SecretStoreTest, RefusedStoreKeepsTheOldSecret) {
    const std::string target = credential_target("ftp://carol@host.example");
    ASSERT_FALSE(credential_write(target, "carol", "old secret").has_value());
    // An attribute that is not UTF-8 is refused by the keyring client.
    EXPECT_TRUE(credential_write(target, "car\xffol", "new secret").has_value());
    EXPECT_EQ(credential_read(target), "old secret");
    ASSERT_FALSE(credential_delete(target).has_value());
}

// What the keyring refuses reads in the interface language: the service's
// own words only after a sentence of ours.
TEST_F(SecretStoreTest, FailuresReadInTheInterfaceLanguage) {
    const std::string target = credential_target("ftp://dave@host.example");
    const std::vector<test::LanguageCase> cases = {
        {"a refused store",
         [&] {
             const std::optional<Message> refused = credential_write(target, "da\xffve", "secret");
             return refused ? word(*refused) : std::string("(stored)");
         }},
    };
    test::expect_each_in_its_language(cases, {});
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
