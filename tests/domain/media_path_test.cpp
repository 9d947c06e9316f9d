/*
 * Checks which paths are accepted as media folders, and the name rules around them.
 * check_media_path judges the text of a path and asks a probe about the entries on it, from the
 * root down; a fake tree stands in for the disk and records each question. The other tests cover
 * device names, reserved names, names for new items, extensions and comparison without case.
 * Errors are compared as English text, where an empty string means accepted.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "domain/language.hpp"
#include "domain/media_path.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// A file system of named states; every other path is missing.
struct FakeTree {
    // Holds a Result, so a path can also be made to fail when it is probed.
    std::map<std::string, Result<PathEntryState>> states;
    std::vector<std::string> visited;

    PathStateProbe probe() {
        // The probe captures this tree by address, so the tree must outlive it and stay in place.
        return [this](const std::string& path) -> Result<PathEntryState> {
            visited.push_back(path);
            const auto it = states.find(path);
            return it == states.end() ? Result<PathEntryState>(PathEntryState::Missing) : it->second;
        };
    }
};

// The walk is left in tree.visited, so a caller that checks the order must call this first.
std::string media_error(std::string_view path, FakeTree& tree) {
    const Status s = check_media_path(path, tree.probe());
    return s ? std::string() : test::english(s.error());
}

}  // namespace

TEST(MediaPath, AcceptedAndRefusedPaths) {
    struct Case {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"C:\\Photos", ""},
        {"\\\\?\\C:\\Photos", ""},
        {"\\\\nas\\media\\2024", ""},
        {"\\\\?\\UNC\\nas\\media", ""},
        {"C:\\Photos\\new", ""},
        {"/home/me/Pictures", ""},
        {"C:\\data\\COM0", ""},
        {"C:\\data\\console", ""},
        {"C:\\data\\ con", ""},
        {"C:\\data\\..\\x", ""},
        {"Photos", "Expected an absolute path"},
        {"C:Photos", "Expected an absolute path"},
        {"\\Photos", "Expected an absolute path"},
        {"", "Expected an absolute path"},
        {"\\\\.\\C:\\Photos", "Expected a drive or an SMB disk share"},
        {"\\\\?\\Volume{0b1c}\\Photos", "Expected a drive or an SMB disk share"},
        {"\\\\nas\\IPC$", "Expected a drive or an SMB disk share"},
        {"\\\\nas\\ipc$\\x", "Expected a drive or an SMB disk share"},
        {"\\\\nas\\PIPE\\x", "Expected a drive or an SMB disk share"},
        {"\\\\nas\\MailSlot\\x", "Expected a drive or an SMB disk share"},
        {"\\\\?\\x", "Expected a drive or an SMB disk share"},
        {"\\\\?/share\\x", "Expected a drive or an SMB disk share"},
        {"\\\\nas", "Expected a drive or an SMB disk share"},
        {"C:\\data\\con\\x", "Windows device names are excluded"},
        {"C:\\data\\nul.txt", "Windows device names are excluded"},
        {"C:\\data\\COM1 .jpg", "Windows device names are excluded"},
        {"C:\\data\\clock$", "Windows device names are excluded"},
        {"C:\\data\\AUX:stream", "Windows device names are excluded"},
        // On this host device names are ordinary names.
        {"/srv/lpt1", ""},
        {"/srv/aux/con.jpg", ""},
        {"/proc/self", "Expected a drive or an SMB disk share"},
        {"/sys", "Expected a drive or an SMB disk share"},
        {"/dev/shm/photos", "Expected a drive or an SMB disk share"},
        {"/home/../dev", "Expected a drive or an SMB disk share"},
        {"/devices/photos", ""},
        {"/home/me/dev", ""},
    };
    for (const auto& c : cases) {
        // An empty tree reports each entry as missing, so the accepted cases also show that a
        // folder need not exist yet.
        FakeTree tree;
        EXPECT_EQ(media_error(c.path, tree), c.error) << c.path;
        // Asked a second time because media_error keeps only the text; each refusal in the table
        // must be of the same kind.
        const Status s = check_media_path(c.path, tree.probe());
        if (!s) {
            EXPECT_EQ(s.error().kind, ErrorKind::InvalidInput) << c.path;
        }
    }
}

TEST(MediaPath, LinksFromTheRootDown) {
    FakeTree tree;
    tree.states.emplace("C:\\Users", PathEntryState::Plain);
    tree.states.emplace("C:\\Users\\me\\Pictures", PathEntryState::Link);
    tree.states.emplace("C:\\Users\\me\\Pictures\\2024", PathEntryState::Link);
    EXPECT_EQ(media_error("C:\\Users\\me\\Pictures\\2024", tree), "Linked paths are skipped: C:\\Users\\me\\Pictures");
    // The link at 2024 is absent here because it was never asked about.
    EXPECT_EQ(tree.visited,
              (std::vector<std::string>{"C:\\", "C:\\Users", "C:\\Users\\me", "C:\\Users\\me\\Pictures"}));

    FakeTree posix;
    posix.states.emplace("/home/me/link", PathEntryState::Link);
    EXPECT_EQ(media_error("/home/me/link/a", posix), "Linked paths are skipped: /home/me/link");
    EXPECT_EQ(posix.visited.front(), "/");

    FakeTree denied;
    // The probe fails on a parent of the path. That error must come back with its own kind and
    // text, not be taken for a missing entry.
    denied.states.emplace("/secret", Result<PathEntryState>(Error(ErrorKind::PermissionDenied, "Permission denied")));
    const Status s = check_media_path("/secret/a", denied.probe());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(test::english(s.error()), "Permission denied");
}

TEST(MediaPath, DeviceNamesAndReservedNames) {
    struct Case {
        const char* name;
        bool device;
    };
    // The part before the first dot or colon counts, without trailing spaces: "COM1 .jpg" gives
    // COM1. A leading space, a tab or an empty part before the dot makes an ordinary name. The
    // bytes C2 B2 are a superscript two, which counts as a port digit.
    const Case cases[] = {
        {"con", true},    {"CON.txt", true},    {"nul ", true},        {"COM1 .jpg", true},
        {"clock$", true}, {"AUX:stream", true}, {"lpt\xC2\xB2", true}, {"COM9", true},
        {"COM0", false},  {"LPT10", false},     {" con", false},       {"console", false},
        {"", false},      {".con", false},      {"con\t", false},      {"CONX", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_windows_device_name(c.name), c.device) << c.name;

    EXPECT_TRUE(is_duplicates_reserved_name(".SORRELBY-JOURNAL"));
    EXPECT_TRUE(is_duplicates_reserved_name("sorrelby duplicates"));
    EXPECT_FALSE(is_duplicates_reserved_name("Duplicates"));
    // Case is ignored but a trailing space is not trimmed, so this is a different name.
    EXPECT_FALSE(is_duplicates_reserved_name(".sorrelby-journal "));
}

TEST(MediaPath, NewArchiveFolderNames) {
    struct Case {
        const char* name;
        std::optional<std::string> message;
    };
    // clock$ is a device name too, but it gets the general "reserved" text and not the Windows
    // one. "Sorrelby Duplicates" is allowed here although is_duplicates_reserved_name reports it.
    const Case cases[] = {
        {".SORRELBY-JOURNAL", "This name is reserved"},
        {"clock$", "This name is reserved"},
        {"Clock$.jpg", "This name is reserved"},
        {"con", "reserved Windows name"},
        {"com1.txt", "reserved Windows name"},
        {"", "empty name"},
        {"a/b", "invalid characters \\ / : * ? \" < > |"},
        {"Sorrelby Duplicates", std::nullopt},
        {"Duplicates", std::nullopt},
    };
    const auto in = [](Language language, std::string_view name) -> std::optional<std::string> {
        auto problem = check_new_item_name(name);
        if (!problem) return std::nullopt;
        return word(language, *problem);
    };
    for (const auto& c : cases) EXPECT_EQ(in(Language::English, c.name), c.message) << c.name;
    EXPECT_EQ(in(Language::Russian, "clock$"), "Это имя зарезервировано");
    EXPECT_EQ(in(Language::Russian, "x."), "имя не может кончаться точкой или пробелом");
}

TEST(MediaPath, ExtensionTables) {
    struct Case {
        const char* path;
        bool photo;
        bool video;
    };
    // The text after the last dot of the last component decides. A name that only begins with a
    // dot has no extension, and one that ends in a dot has an empty one. The dot in "dir.jpg\file"
    // belongs to the folder.
    const Case cases[] = {
        {"IMG.JPG", true, false},
        {"C:\\x\\a.b.heic", true, false},
        {"/x/y/clip.M2TS", false, true},
        {".jpg", false, false},
        {"photo.jpg.", false, false},
        {"photo.jpeg.bak", false, false},
        {"jpg", false, false},
        {"..", false, false},
        {"a.\xff", false, false},
        {"dir.jpg\\file", false, false},
        {"/x/dir.jpg/file", false, false},
        {"/x/a\\b.mp4", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_extension_in(c.path, kPhotoExtensions), c.photo) << c.path;
        EXPECT_EQ(has_extension_in(c.path, kVideoExtensions), c.video) << c.path;
    }
}

TEST(MediaPath, NamesCompareLikeWindows) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The last pair, U+10400 and U+10428, are two cases of one letter. In UTF-16 they are D801
    // DC00 and D801 DC28, and a lone surrogate has no other case, so they stay different.
    const Case cases[] = {
        {"Photos", "PHOTOS", true},
        {"Фото", "ФОТО", true},
        {"Ёлка", "ёЛКА", true},
        {"Photos", "Photos ", false},
        {"a", "b", false},
        {"Straße", "STRASSE", false},                     // no full case folding
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // astral letters compare per unit
    };
    for (const auto& c : cases) EXPECT_EQ(names_equal_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // U+1F600 minus 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D, and the lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(utf16_collect("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_collect("\xff"), std::u16string(1, 0xFFFD));
}
