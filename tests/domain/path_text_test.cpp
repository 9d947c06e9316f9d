/*
 * Checks path handling that works on text alone and treats Windows and POSIX forms alike on any
 * host. A leading "/" makes a path POSIX, and that choice decides what a backslash means in
 * parsing, comparing and joining. Comparison and prefix tests work on parsed components, so
 * separators at the end do not matter.
 */
#include <gtest/gtest.h>

#include "domain/path_text.hpp"

using namespace varnwick;

TEST(PathText, PrefixesOfWindowsForms) {
    struct Case {
        const char* path;
        PathPrefixKind kind;
        const char* server;
        const char* share;
        bool root;
    };
    // has_root tells whether a separator follows the prefix: C:x has none, and neither does the
    // verbatim share with nothing after it. "\x" has a root but no prefix.
    const Case cases[] = {
        {"C:\\x", PathPrefixKind::Disk, "", "", true},
        {"C:x", PathPrefixKind::Disk, "", "", false},
        {"\\\\nas\\media\\2024", PathPrefixKind::Unc, "nas", "media", true},
        {"\\\\nas", PathPrefixKind::Unc, "nas", "", false},
        {"\\\\?\\UNC\\nas\\media", PathPrefixKind::VerbatimUnc, "nas", "media", false},
        {"\\\\?\\C:\\Photos", PathPrefixKind::VerbatimDisk, "", "", true},
        {"\\\\?\\Volume{1}\\x", PathPrefixKind::Verbatim, "", "", true},
        {"\\\\.\\C:\\x", PathPrefixKind::DeviceNs, "", "", true},
        {"\\x", PathPrefixKind::None, "", "", true},
        {"x\\y", PathPrefixKind::None, "", "", false},
    };
    for (const auto& c : cases) {
        const ParsedPath p = parse_path(c.path);
        EXPECT_FALSE(p.posix) << c.path;
        EXPECT_EQ(p.prefix, c.kind) << c.path;
        EXPECT_EQ(p.server, c.server) << c.path;
        EXPECT_EQ(p.share, c.share) << c.path;
        EXPECT_EQ(p.has_root, c.root) << c.path;
    }
    const ParsedPath posix = parse_path("/home/a\\b/");
    EXPECT_TRUE(posix.posix);
    // The root is not a component and the slash at the end adds none, leaving "home" and "a\b".
    // The count must hold before index 1 is read.
    ASSERT_EQ(posix.components.size(), 2u);
    EXPECT_EQ(posix.components[1].text, "a\\b");
}

TEST(PathText, FileNamesEqualityAndJoins) {
    EXPECT_EQ(path_file_name("C:\\Users\\me\\"), "me");
    EXPECT_EQ(path_file_name("/home/me"), "me");
    // A bare root has no name, and neither has a path that ends in "..".
    EXPECT_EQ(path_file_name("C:\\"), std::nullopt);
    EXPECT_EQ(path_file_name("/"), std::nullopt);
    EXPECT_EQ(path_file_name("a/.."), std::nullopt);

    struct Eq {
        const char* a;
        const char* b;
        bool equal;
    };
    // In Windows forms both slashes separate, but in a POSIX path a backslash is part of the name.
    // Case counts in both, and C:Users lacks the root that C:\Users has.
    const Eq eqs[] = {
        {"C:\\Users\\", "C:/Users", true},
        {"C:\\Users", "C:\\users", false},
        {"C:\\Users", "C:Users", false},
        {"\\\\nas\\share\\x", "\\\\nas/share/x/", true},
        {"\\\\nas\\share", "//nas/share", false},  // "//" begins a POSIX path
        {"/home/me/", "/home/me", true},
        {"/home//me", "/home/me", true},
        {"/home\\me", "/home/me", false},
        {"/home", "C:\\home", false},
        {"", "", true},
    };
    for (const auto& c : eqs) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;

    EXPECT_TRUE(path_starts_with("C:\\a\\b", "C:\\a\\"));
    // Whole components are compared, so a shared beginning of a name is not enough.
    EXPECT_FALSE(path_starts_with("C:\\ab", "C:\\a"));
    EXPECT_TRUE(path_starts_with("/a/b", "/"));

    struct Join {
        const char* base;
        const char* name;
        const char* joined;
    };
    // The base decides the separator, and none is added when it already ends in one. "C:" also
    // gets none, since C:\a would turn a drive-relative path into an absolute one.
    const Join joins[] = {
        {"/", "name", "/name"},     {"/home", "a", "/home/a"},
        {"/home/", "a", "/home/a"}, {"/home\\x", "a", "/home\\x/a"},
        {"C:\\", "a", "C:\\a"},     {"C:\\Users", "a", "C:\\Users\\a"},
        {"C:", "a", "C:a"},         {"\\\\nas\\share", "a", "\\\\nas\\share\\a"},
        {"C:/x/", "a", "C:/x/a"},   {"", "a", "a"},
    };
    for (const auto& j : joins) EXPECT_EQ(path_join(j.base, j.name), j.joined) << j.base;
}

TEST(PathText, EnvironmentFoldersMustBeAbsolute) {
    // A null pointer is what getenv returns for a variable that is not set; it counts as no
    // folder.
    EXPECT_EQ(folder_from_env_value(nullptr), std::nullopt);
    EXPECT_EQ(folder_from_env_value(""), std::nullopt);
    EXPECT_EQ(folder_from_env_value("relative/dir"), std::nullopt);
    // The tilde is not expanded, so this is a relative path.
    EXPECT_EQ(folder_from_env_value("~/x"), std::nullopt);
    EXPECT_EQ(folder_from_env_value("/home/me/.config"), "/home/me/.config");
    EXPECT_EQ(folder_from_env_value("C:\\Users\\me"), "C:\\Users\\me");
    EXPECT_TRUE(path_is_absolute("\\\\nas\\share"));
    EXPECT_FALSE(path_is_absolute("C:x"));
    // A root alone is not enough in Windows form, as the drive is still open.
    EXPECT_FALSE(path_is_absolute("\\x"));
}
