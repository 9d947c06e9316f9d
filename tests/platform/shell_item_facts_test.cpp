// What the properties view reads of an item, and changing its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops_temp.hpp"
#include "platform/shell_item_facts.hpp"

using namespace varnwick;
using namespace varnwick::platform;

// A special bit takes the place of the execute letter: lower case where execute is also set, upper
// case where it is not. So 04755 gives "rws" for the owner and 04644 gives "rwS".
TEST(ShellPermissionText, LettersAndSpecialBits) {
    struct Case {
        std::uint32_t mode;
        const char* text;
    } cases[] = {
        {0644, "rw-r--r--"}, {0755, "rwxr-xr-x"}, {0, "---------"},    {04755, "rwsr-xr-x"},
        {04644, "rwSr--r--"}, {02750, "rwxr-s---"}, {01777, "rwxrwxrwt"}, {01776, "rwxrwxrwT"},
    };
    for (const auto& c : cases) EXPECT_EQ(permission_text(c.mode), c.text) << std::oct << c.mode;
}

class ShellItemFactsTest : public TempTree {};

TEST_F(ShellItemFactsTest, MatchesWhatStatSays) {
    write("file.txt", "12345");
    ASSERT_EQ(chmod(path("file.txt").c_str(), 0640), 0);
    // The link holds the bare relative name, so the check further down shows that link_target is
    // the stored text and not a resolved path.
    ASSERT_EQ(symlink("file.txt", path("link").c_str()), 0);
    auto facts = item_facts(path("file.txt"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->meta.size, 5u);
    EXPECT_EQ(facts->meta.mode & 07777, 0640u);
    // The stat command serves as an independent source; tr removes the newline it prints after the
    // name.
    EXPECT_EQ(facts->owner, shell("stat -c %U '" + path("file.txt") + "' | tr -d '\\n'"));
    EXPECT_EQ(facts->group, shell("stat -c %G '" + path("file.txt") + "' | tr -d '\\n'"));
    EXPECT_FALSE(facts->link_target);
    // Both values must be present before the next line dereferences them.
    ASSERT_TRUE(facts->volume_free && facts->volume_total);
    EXPECT_LE(*facts->volume_free, *facts->volume_total);

    auto link = item_facts(path("link"));
    ASSERT_TRUE(link);
    // The facts describe the link itself, not the file behind it.
    EXPECT_TRUE(link->meta.is_link());
    EXPECT_EQ(link->link_target, "file.txt");
    EXPECT_FALSE(item_facts(path("missing")));
}

TEST_F(ShellItemFactsTest, ChangesTheModeButNeverThroughALink) {
    write("file.txt", "x");
    mkdirs("folder");
    ASSERT_EQ(chmod(path("file.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("file.txt").c_str(), path("link").c_str()), 0);
    ASSERT_TRUE(set_permission_bits(path("file.txt"), 0754));
    EXPECT_EQ(shell("stat -c %a '" + path("file.txt") + "'"), "754\n");
    ASSERT_TRUE(set_permission_bits(path("folder"), 0700));
    EXPECT_EQ(shell("stat -c %a '" + path("folder") + "'"), "700\n");
    // 0777 differs from the 0754 set before, so a change that slipped through the link would show
    // in the next check.
    EXPECT_FALSE(set_permission_bits(path("link"), 0777));
    EXPECT_EQ(shell("stat -c %a '" + path("file.txt") + "'"), "754\n");
    EXPECT_FALSE(set_permission_bits(path("missing"), 0644));
}
