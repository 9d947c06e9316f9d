/*
 * Runs the local file system layer against real files, links, permissions and mounts in a
 * temporary tree. The tests go from listing one folder, through the metadata and identity of
 * single paths, to walking whole trees, and they check failures and cancelling along with the
 * results. Some cases depend on who runs them, because root passes permission checks that stop an
 * ordinary user; these change user, are left out or skip themselves.
 */
#include "platform/local_fs.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "local_fs_temp_tree.hpp"
#include "platform/test_isolation.hpp"
#include "support/message_words.hpp"

namespace varnwick::platform {
namespace {

using varnwick::testing::TempTree;

// Names go into a set because a folder gives its entries in no fixed order.
std::set<std::string> names_of(const std::vector<DirEntry>& entries) {
    std::set<std::string> out;
    for (auto& e : entries) out.insert(e.name);
    return out;
}

TEST(LocalFsListing, ListsEveryItemWithItsOwnMetadataButNotDotEntries) {
    TempTree t;
    t.file("a.txt", 123);
    t.file(".hidden");
    t.dir("sub");
    t.link("a.txt", "to-a");
    t.link("missing-target", "dangling");
    t.file("\xff.txt", 7);  // not valid UTF-8

    auto listed = list_dir(t.root());
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(names_of(*listed), (std::set<std::string>{"a.txt", ".hidden", "sub", "to-a", "dangling", "\xff.txt"}));
    std::map<std::string, DirEntry> by_name;
    for (auto& e : *listed) by_name[e.name] = e;
    // Metadata is optional for each entry, so it is checked here before being read.
    ASSERT_TRUE(by_name["a.txt"].meta);
    EXPECT_EQ(by_name["a.txt"].meta->size, 123u);
    EXPECT_TRUE(by_name["sub"].meta->is_dir());
    EXPECT_TRUE(by_name["to-a"].meta->is_link());  // the link itself, not its target
    EXPECT_TRUE(by_name["dangling"].meta->is_link());
    EXPECT_EQ(by_name["\xff.txt"].meta->size, 7u);
}

TEST(LocalFsListing, MissingAndNonFolderPathsFailWithTheirKinds) {
    TempTree t;
    std::string file = t.file("plain");
    struct Case {
        std::string path;
        ErrorKind kind;
    } cases[] = {
        {t.path("nope"), ErrorKind::NotFound},
        {file, ErrorKind::NotADirectory},
        {"", ErrorKind::NotFound},
    };
    // list_dir and check_dir must agree on each bad path: the first gives an error with a kind and
    // a text, the second a value other than 0, which stands for success.
    for (auto& c : cases) {
        auto r = list_dir(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error().kind, c.kind) << c.path;
        EXPECT_FALSE(test::english(r.error()).empty());
        EXPECT_NE(check_dir(c.path), 0) << c.path;
    }
    EXPECT_EQ(check_dir(t.root()), 0);
}

TEST(LocalFsListing, CancelIsSeenAtTheFirstEntry) {
    TempTree t;
    // Asks to stop whenever it is called, so the outcome depends only on whether list_dir calls
    // it.
    CancelCheck cancel = [] { return true; };
    // An empty folder never looks at the flag.
    t.dir("empty");
    EXPECT_TRUE(list_dir(t.path("empty"), cancel).ok());
    // Set before the start: the first entry sees it.
    t.dir("one");
    t.file("one/x");
    auto r = list_dir(t.path("one"), cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Interrupted);
}

// Runs `check` as an ordinary user: directly, or in a child that drops
// root's rights (root ignores permission bits).
bool as_ordinary_user(const std::function<bool()>& check) {
    // Already an ordinary user: no child is needed and the check runs in place.
    if (::geteuid() != 0) return check();
    pid_t pid = ::fork();
    // Only the exit status comes back from the child, so the check returns a bool; a gtest failure
    // recorded there would be lost. _exit leaves without running the exit handlers and flushing
    // the output buffers copied from the parent.
    if (pid == 0) {
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group. If either step fails, the check does not run and the child reports
        // failure.
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives -1 and ends the expression before waitpid is called; a child killed by a
    // signal counts as a failure too.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LocalFsListing, FolderWithoutSearchPermissionStillListsNames) {
    TempTree t;
    // The check may run as another user, who needs to be able to pass through the temporary root
    // to reach the folder below it.
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    t.dir("locked");
    t.file("locked/inside");
    // Read permission without search permission: the names can be read, but looking up an item
    // inside is refused. The file has to be created before this.
    ASSERT_EQ(::chmod(t.path("locked").c_str(), 0444), 0);
    EXPECT_TRUE(as_ordinary_user([&] {
        auto r = list_dir(t.path("locked"));
        // The entry is still listed, only without metadata; one unreadable item does not fail the
        // whole listing.
        return r.ok() && r->size() == 1 && (*r)[0].name == "inside" && !(*r)[0].meta.has_value();
    }));
}

TEST(LocalFsMetadata, FollowsLinksOnlyWhenAsked) {
    TempTree t;
    t.dir("target");
    std::string link = t.link("target", "link");
    // The same path is read twice, so the difference between link and folder comes from the Follow
    // argument alone.
    auto own = stat_path(link, Follow::No);
    auto followed = stat_path(link, Follow::Yes);
    ASSERT_TRUE(own.ok() && followed.ok());
    EXPECT_TRUE(own->is_link());
    EXPECT_TRUE(followed->is_dir());
    EXPECT_TRUE(is_directory(link));
    EXPECT_FALSE(is_directory(t.file("f")));
    // With following asked for, a link to nothing fails, because there is no target to describe.
    EXPECT_FALSE(stat_path(t.link("gone", "dangling"), Follow::Yes).ok());
}

TEST(LocalFsMetadata, IdentityIsSharedByHardLinksAndFollowedSymlinks) {
    TempTree t;
    std::string a = t.file("a");
    std::string b = t.path("b");
    // A hard link is a second name for the same file, so both names must give one identity.
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    std::string s = t.link("a", "s");
    auto ia = file_identity(a);
    ASSERT_TRUE(ia.ok());
    EXPECT_EQ(*ia, *file_identity(b));
    EXPECT_EQ(*ia, *file_identity(s));
    // Without following, the link counts as a file of its own and differs from its target.
    EXPECT_NE(*ia, *file_identity(s, Follow::No));
    EXPECT_NE(*ia, *file_identity(t.file("c")));
}

TEST(LocalFsMetadata, ReadOnlyFollowsTheWriteBitThatAppliesToTheUser) {
    // Root may write regardless of the permission bits, which would make the read-only answers
    // meaningless.
    VARNWICK_RUN_UNPRIVILEGED();
    TempTree t;
    std::string f = t.file("f");
    ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    EXPECT_TRUE(stat_path(f)->read_only_for_user());
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    EXPECT_FALSE(stat_path(f)->read_only_for_user());
    // For the owner the system looks at the owner bits alone, 4 here, and does not go on to the
    // wider bits for group and others.
    ASSERT_EQ(::chmod(f.c_str(), 0466), 0);  // others may write, the owner may not
    EXPECT_TRUE(stat_path(f)->read_only_for_user());
}

TEST(LocalFsMetadata, AttributeBitsFromModeAndStatxAttributes) {
    // `mask` tells which attributes the file system reports at all, `attrs` which of them are set.
    // The letter A therefore needs a file with no-dump in the mask but not in the attributes: a
    // mask of 0 means unknown and gives no letter.
    struct Case {
        const char* what;
        std::uint32_t mode;
        std::uint64_t attrs;
        std::uint64_t mask;
        std::string letters;
    } cases[] = {
        {"plain file, no attribute support", S_IFREG | 0644, 0, 0, ""},
        {"folder", S_IFDIR | 0755, 0, 0, "D"},
        {"symbolic link", S_IFLNK | 0777, 0, 0, "L"},
        {"file that may be backed up", S_IFREG | 0644, 0, STATX_ATTR_NODUMP, "A"},
        {"file marked no-dump", S_IFREG | 0644, STATX_ATTR_NODUMP, STATX_ATTR_NODUMP, ""},
        {"folder never gets A", S_IFDIR | 0755, 0, STATX_ATTR_NODUMP, "D"},
        {"immutable, compressed, encrypted", S_IFREG | 0644,
         STATX_ATTR_IMMUTABLE | STATX_ATTR_COMPRESSED | STATX_ATTR_ENCRYPTED,
         STATX_ATTR_IMMUTABLE | STATX_ATTR_COMPRESSED | STATX_ATTR_ENCRYPTED, "SCE"},
    };
    for (const auto& c : cases) {
        FileMetadata m;
        m.mode = c.mode;
        // Owned by the user running the test, so mode 0644 counts as writable and adds no letter
        // of its own.
        m.uid = ::geteuid();
        m.attributes = c.attrs;
        m.attributes_mask = c.mask;
        m.created = TimeSpec{0, 0};
        ItemMetadata im = item_metadata(m);
        EXPECT_EQ(attribute_letters(im.attributes), c.letters) << c.what;
        // Symbolic links, and no other kind in the table, are marked as standing for another name.
        EXPECT_EQ(im.name_surrogate, S_ISLNK(c.mode)) << c.what;
        EXPECT_EQ(im.created, std::optional<FileTime>(kUnixEpochFileTime)) << c.what;
    }
    // Without a known creation time the result stays empty; no date is made up from a zero.
    FileMetadata no_birth;
    no_birth.mode = S_IFREG | 0644;
    EXPECT_FALSE(item_metadata(no_birth).created.has_value());
}

TEST(LocalFsPaths, JoinAndLastComponent) {
    // Joining leaves exactly one slash between the parts, whether or not the folder already ends
    // in one. The last component ignores trailing slashes, and the root has none, which gives an
    // empty text.
    EXPECT_EQ(join_path("/", "a"), "/a");
    EXPECT_EQ(join_path("/x/", "a"), "/x/a");
    EXPECT_EQ(join_path("/x", "a"), "/x/a");
    EXPECT_EQ(last_component("/x/y"), "y");
    EXPECT_EQ(last_component("/x/y//"), "y");
    EXPECT_EQ(last_component("/"), "");
    EXPECT_EQ(last_component("name"), "name");
}

// What one walk gathered: the bytes of regular files, the paths in the order visited, and the
// walk's own result.
struct WalkTotals {
    std::uint64_t file_bytes = 0;
    std::vector<std::string> seen;
    WalkResult result;
};

// Walks a tree to its end while recording it. Without a `cancel` argument an empty function is
// passed on, and the walk then runs uncancelled.
WalkTotals walk(const std::string& root, const CancelCheck& cancel = {}) {
    WalkTotals w;
    w.result = walk_tree(
        root,
        [&](const WalkItem& item) {
            w.seen.push_back(item.path);
            // Folders and links have sizes too; only regular files are added, so the totals are
            // the sizes the tests gave out.
            if (item.meta.is_regular()) w.file_bytes += item.meta.size;
            return WalkStep::Continue;
        },
        cancel);
    return w;
}

TEST(LocalFsWalk, SumsFilesAndCountsLinksAsSkippedWithoutEnteringThem) {
    TempTree t;
    t.dir("d");
    t.dir("d/e");
    t.file("d/a", 10);
    t.file("d/e/b", 20);
    t.dir("big");
    t.file("big/huge", 1000);
    // Resolved from inside d, so it leads to the folder with the 1000-byte file. Following it
    // would make the sum 1030 instead of 30.
    t.link("../big", "d/to-big");
    t.link(t.path("d"), "d/e/loop");  // a cycle through a link
    auto w = walk(t.path("d"));
    EXPECT_EQ(w.file_bytes, 30u);
    // One for each link, to-big and loop. They are counted as skipped but do not stop the walk.
    EXPECT_EQ(w.result.skipped, 2u);
    EXPECT_FALSE(w.result.stopped);
    EXPECT_EQ(std::count(w.seen.begin(), w.seen.end(), t.path("d/to-big/huge")), 0);
}

TEST(LocalFsWalk, TypeOnlySeesTheSameItemsAndTheirKinds) {
    TempTree t;
    t.dir("d");
    t.dir("d/e");
    t.file("d/a", 10);
    t.file("d/e/b", 20);
    t.link("../a", "d/e/to-a");
    ASSERT_EQ(::mkfifo(t.path("d/pipe").c_str(), 0600), 0);
    // Runs the same walk at the given level of detail and maps each path to its kind, so that two
    // levels can be compared directly.
    auto kinds = [&](WalkDetail detail) {
        std::map<std::string, std::uint32_t> seen;
        auto r = walk_tree(
            t.path("d"),
            [&](const WalkItem& item) {
                // Keeps just the file type bits; the permission bits are not part of the
                // comparison.
                seen[item.path] = item.meta.mode & S_IFMT;
                return WalkStep::Continue;
            },
            {}, detail);
        EXPECT_EQ(r.skipped, 1u);  // the link
        return seen;
    };
    const auto full = kinds(WalkDetail::Full);
    // The starting folder is visited as well: d, d/e, the two files, the link and the pipe make
    // six.
    EXPECT_EQ(full.size(), 6u);
    EXPECT_EQ(full.at(t.path("d/pipe")), std::uint32_t{S_IFIFO});
    EXPECT_EQ(full.at(t.path("d/e/to-a")), std::uint32_t{S_IFLNK});
    EXPECT_EQ(kinds(WalkDetail::TypeOnly), full);
}

TEST(LocalFsWalk, SingleFileMissingPathAndUnreadableFolder) {
    TempTree t;
    // A walk may start at a plain file, which is then the single item counted.
    auto single = walk(t.file("f", 42));
    EXPECT_EQ(single.file_bytes, 42u);
    EXPECT_EQ(single.result.skipped, 0u);
    auto missing = walk(t.path("nope"));
    EXPECT_EQ(missing.file_bytes, 0u);
    // A missing start is not an error of its own; it shows up as one skipped item and no bytes.
    EXPECT_EQ(missing.result.skipped, 1u);
    // Root can read a folder of mode 0, so the case means something only for an ordinary user.
    if (::geteuid() != 0) {
        t.dir("closed");
        t.file("closed/x", 5);
        ASSERT_EQ(::chmod(t.path("closed").c_str(), 0), 0);
        auto closed = walk(t.path("closed"));
        EXPECT_EQ(closed.result.skipped, 1u);
        EXPECT_EQ(closed.file_bytes, 0u);
    }
}

TEST(LocalFsWalk, MountsInsideAreShownButNotEntered) {
    // Mounting needs rights the machine may not grant; the test is then skipped with the reason
    // given.
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    TempTree t;
    t.dir("outside");
    t.file("outside/big", 1000);
    t.dir("d");
    t.file("d/a", 10);
    t.dir("d/tmp");
    t.dir("d/bound");
    test::TestMount tmpfs("none", t.path("d/tmp"), "-t tmpfs");
    // A bind mount shows a folder of the same file system at a second place, so comparing device
    // numbers alone would not reveal it as a mount.
    test::TestMount bound(t.path("outside"), t.path("d/bound"), "--bind");
    ASSERT_TRUE(tmpfs.ok() && bound.ok());
    // Written after the mount, so the file lies in the tmpfs and not in the folder beneath it.
    t.file("d/tmp/hidden", 500);
    auto w = walk(t.path("d"));
    // Just d/a counts: the 500 bytes in the tmpfs and the 1000 behind the bind mount stay out, and
    // the two mounts are the two skipped items.
    EXPECT_EQ(w.file_bytes, 10u);
    EXPECT_EQ(w.result.skipped, 2u);
    EXPECT_EQ(std::count(w.seen.begin(), w.seen.end(), t.path("d/bound")), 1);
    // Started at a mount root, the walk counts what lies inside it.
    EXPECT_EQ(walk(t.path("d/bound")).file_bytes, 1000u);
}

TEST(LocalFsWalk, CancelAndVisitorStopEndTheWalk) {
    TempTree t;
    t.dir("d");
    // The folder is still empty here. Unlike list_dir, the walk notices the request even with
    // nothing inside to read.
    EXPECT_TRUE(walk(t.path("d"), [] { return true; }).result.stopped);
    t.file("d/a");
    t.file("d/b");
    int visits = 0;
    auto r =
        walk_tree(t.path("d"), [&](const WalkItem&) { return ++visits == 2 ? WalkStep::Stop : WalkStep::Continue; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(visits, 2);
    visits = 0;
    // Skipping the children of the starting folder leaves one visit, and the walk counts as
    // finished, not as stopped.
    r = walk_tree(t.path("d"), [&](const WalkItem&) {
        ++visits;
        return WalkStep::SkipChildren;
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(visits, 1);
}

}  // namespace
}  // namespace varnwick::platform
