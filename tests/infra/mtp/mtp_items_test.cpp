#include <gtest/gtest.h>

#include "infra/mtp/mtp_id_cache.hpp"
#include "infra/mtp/mtp_items.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "mtp_world.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::FakeMtpDevice;
using test::MtpWorld;

constexpr std::uint32_t kInternal = 0x10001;
constexpr std::uint32_t kCard = 0x20001;
// The fake is addressed by this key, while the code under test finds the same device by its name,
// "Phone".
const std::string kKey = "usb:3:7";
const RemoteServer kPhone{"", "Phone", 0, RemoteProtocol::Mtp};

// A phone with two storages: Internal/DCIM/{a.jpg, b.jpg}, Internal/Music, Card.
struct Phone {
    MtpWorld world;
    // Object ids given out by the fake; they let a test look at an item without going through its
    // path.
    std::uint32_t dcim = 0, music = 0, a = 0, b = 0;

    Phone() {
        auto& f = *world.fake;
        f.add_device("Phone", kKey);
        f.add_storage(kKey, kInternal, "Internal", 0, 0);  // reports no capacity
        f.add_storage(kKey, kCard, "Card", 8000, 3000);
        dcim = f.add_folder(kKey, kInternal, kMtpStorageTop, "DCIM");
        music = f.add_folder(kKey, kInternal, kMtpStorageTop, "Music");
        a = f.add_file(kKey, kInternal, dcim, "a.jpg", "AAAA");
        b = f.add_file(kKey, kInternal, dcim, "b.jpg", "BB");
        // Runs last, when the fake already holds the device with its storages and items.
        mtp_refresh_devices();
    }
    // Counts how often the fake was asked for a folder's children, so an unchanged number means
    // that a lookup was answered without walking.
    int walks() {
        return world.fake->with(kKey, [](FakeMtpDevice& d) { return d.children_calls; });
    }
    // Asks the fake directly, so the result shows what the device holds and not what the path
    // cache remembers.
    std::vector<std::string> names(std::uint32_t folder, std::uint32_t storage = kInternal) {
        return world.fake->names_in(kKey, storage, folder);
    }
};

TEST(MtpItems, AWalkIsRememberedAndAListingSparesTheWalkOfEveryItemItShowed) {
    Phone p;
    auto meta = mtp_metadata(kPhone, "/Internal/DCIM/a.jpg");
    ASSERT_TRUE(meta.ok() && meta.value());
    EXPECT_EQ(meta.value()->size, 4u);
    EXPECT_FALSE(meta.value()->is_dir);
    EXPECT_EQ(p.walks(), 2);  // the storage's top and DCIM

    // Again, and in other ASCII letter case: no walk.
    ASSERT_TRUE(mtp_metadata(kPhone, "/INTERNAL/dcim/A.JPG").value());
    EXPECT_EQ(p.walks(), 2);

    auto listed = mtp_list(kPhone, "/Internal/DCIM", CancelFlag());
    ASSERT_TRUE(listed.ok());
    // One walk more, 2 + 1 = 3: the listing reads DCIM afresh, but the way to DCIM is already
    // known and the storage's top is not walked again.
    EXPECT_EQ(p.walks(), 3);
    ASSERT_TRUE(mtp_metadata(kPhone, "/Internal/DCIM/b.jpg").value());
    EXPECT_EQ(p.walks(), 3);
}

TEST(MtpItems, AStaleCacheEntryFallsBackToTheWalk) {
    Phone p;
    ASSERT_TRUE(mtp_metadata(kPhone, "/Internal/DCIM/a.jpg").value());
    // Another program renames a.jpg to c.jpg and puts a new a.jpg in Music.
    p.world.fake->with(kKey, [&](FakeMtpDevice& d) { d.objects[p.a].name = "c.jpg"; });
    // The rename was made in the fake, so the cache still has a.jpg with an id that exists but now
    // belongs to c.jpg. A remembered id therefore counts only if the item still bears the name
    // asked for. Absence is a successful result without a value here, not an error.
    auto gone = mtp_metadata(kPhone, "/Internal/DCIM/a.jpg");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value());
    auto moved = mtp_metadata(kPhone, "/Internal/DCIM/c.jpg");
    ASSERT_TRUE(moved.ok() && moved.value());
    EXPECT_EQ(moved.value()->size, 4u);

    // Deleted outside: not found with the full location as text.
    p.world.fake->with(kKey, [&](FakeMtpDevice& d) { d.objects.erase(p.a); });
    // Resolving a file differs from asking for metadata: a missing item is an error here, because
    // the caller needs something to read.
    auto read = mtp_resolve_file(kPhone, "/Internal/DCIM/c.jpg");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(test::english(read.error()), "mtp://Phone/Internal/DCIM/c.jpg");
}

TEST(MtpItems, TheCacheIsEmptiedWholeWhenFull) {
    // Entries remembered by earlier tests would spoil the exact counts below.
    mtp_cache_clear();
    // The bound is inclusive, so this stores kMtpCacheLimit + 1 entries; with a limit of 3 they
    // would be /s/0 to /s/3, four in all.
    for (std::size_t i = 0; i <= kMtpCacheLimit; ++i)
        mtp_cache_remember("Phone", "/s/" + std::to_string(i), MtpRef{1, static_cast<std::uint32_t>(i)});
    // The cache may go one past the limit. The next new entry finds it over the limit, empties it
    // and is stored alone, which gives the size of 1 below.
    EXPECT_EQ(mtp_cache_size(), kMtpCacheLimit + 1);
    mtp_cache_remember("Phone", "/s/new", MtpRef{1, 7});
    EXPECT_EQ(mtp_cache_size(), 1u);
    // Both the device name and the path match in any ASCII case, for finding and for forgetting.
    EXPECT_EQ(mtp_cache_find("PHONE", "/S/NEW"), (MtpRef{1, 7}));
    mtp_cache_forget("phone", "/s/new");
    EXPECT_FALSE(mtp_cache_find("Phone", "/s/new"));
}

TEST(MtpItems, DeviceRootListsStoragesAndSpaceComesFromTheRightStorage) {
    Phone p;
    auto root = remote_list_file_entries(*remote_open("mtp://Phone/"), CancelFlag());
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(root->size(), 2u);
    EXPECT_EQ(root.value()[0].name, "Internal");
    EXPECT_TRUE(root.value()[0].is_dir);
    EXPECT_EQ(root.value()[1].os_name, "mtp://Phone/Card");

    // The device root: the first storage that reports a capacity.
    EXPECT_EQ(mtp_free_space(kPhone, "/"), (VolumeSpace{8000, 3000}));
    // Only the first part of the path picks the storage; the folders after it need not exist.
    EXPECT_EQ(mtp_free_space(kPhone, "/Card/any/depth"), (VolumeSpace{8000, 3000}));
    // A storage without a capacity still gives a value, with both numbers zero, whereas an unknown
    // storage gives none. That is why the device root passes over Internal and answers with Card.
    EXPECT_EQ(mtp_free_space(kPhone, "/Internal/DCIM"), (VolumeSpace{0, 0}));
    EXPECT_FALSE(mtp_free_space(kPhone, "/Nowhere"));
    EXPECT_EQ(remote_free_space("mtp://Phone/Card"), (VolumeSpace{8000, 3000}));
}

TEST(MtpItems, ItemsOfOneNameAreListedApartAndEachIsReachedByItself) {
    Phone p;
    auto& f = *p.world.fake;
    // In any ASCII case, these three share their name with the a.jpg that Phone made. The first
    // item listed keeps the plain location and the later ones get their object id added, as in
    // "a.jpg (#12)" for an item with id 12.
    const auto upper = f.add_file(kKey, kInternal, p.dcim, "A.JPG", "upper");
    const auto twin = f.add_file(kKey, kInternal, p.dcim, "a.jpg", "twin");
    const auto sub = f.add_folder(kKey, kInternal, p.dcim, "a.jpg");  // a folder of that name too
    f.add_file(kKey, kInternal, sub, "inside.txt", "in");

    auto listed = remote_list_file_entries(*remote_open("mtp://Phone/Internal/DCIM"), CancelFlag());
    ASSERT_TRUE(listed.ok());
    std::vector<std::pair<std::string, std::string>> shown;
    // The name stays as the device gives it, even when repeated; only os_name carries the id that
    // tells the items apart.
    for (const auto& e : listed.value()) shown.emplace_back(e.name, e.os_name);
    const std::string base = "mtp://Phone/Internal/DCIM/";
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"a.jpg", base + "a.jpg"},
                         {"b.jpg", base + "b.jpg"},
                         {"A.JPG", base + "A.JPG (#" + std::to_string(upper) + ")"},
                         {"a.jpg", base + "a.jpg (#" + std::to_string(twin) + ")"},
                         {"a.jpg", base + "a.jpg (#" + std::to_string(sub) + ")"},
                     }));

    // Each location reads its own item, also once the cache is gone.
    for (bool cold : {false, true}) {
        // The first pass may use what the listing above remembered. The second starts with
        // nothing, so the id has to be taken from the location itself and checked against the
        // folder's children.
        if (cold) mtp_cache_clear();
        for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
                 {"/Internal/DCIM/a.jpg", "AAAA"},
                 {"/Internal/DCIM/A.JPG (#" + std::to_string(upper) + ")", "upper"},
                 {"/Internal/DCIM/a.jpg (#" + std::to_string(twin) + ")", "twin"}}) {
            auto file = mtp_resolve_file(kPhone, path);
            ASSERT_TRUE(file.ok()) << path;
            EXPECT_EQ(f.content_of(kKey, file->ref.object), bytes) << path;
        }
        // The id form works for a folder as well, so the items inside a folder with a repeated
        // name can be reached.
        auto inside = mtp_list(kPhone, "/Internal/DCIM/a.jpg (#" + std::to_string(sub) + ")", CancelFlag());
        ASSERT_TRUE(inside.ok());
        ASSERT_EQ(inside->entries.size(), 1u);
        EXPECT_EQ(inside->entries[0].name, "inside.txt");
    }

    // Deleting the second twin takes exactly that one.
    ASSERT_TRUE(remote_remove_file(*remote_open(base + "a.jpg (#" + std::to_string(twin) + ")")).ok());
    // Checked by id, since a look by name could not tell which of the items called a.jpg went.
    EXPECT_FALSE(f.exists(kKey, twin));
    EXPECT_TRUE(f.exists(kKey, p.a));
    EXPECT_TRUE(f.exists(kKey, upper));
    // An id that names another item does not reach it.
    EXPECT_FALSE(mtp_metadata(kPhone, "/Internal/DCIM/a.jpg (#" + std::to_string(p.b) + ")").value());
}

TEST(MtpItems, AFolderIsRemovedOnlyWhenEmpty) {
    Phone p;
    auto& f = *p.world.fake;
    const auto kept = f.add_file(kKey, kInternal, p.music, "skipped.mp3", "x");
    // The last argument says whether the caller means a folder. The refusal has to come before
    // anything is deleted, so both the file and its folder are still there afterwards.
    auto refused = mtp_remove(kPhone, "/Internal/Music", true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::DirectoryNotEmpty);
    EXPECT_TRUE(f.exists(kKey, kept));
    EXPECT_TRUE(f.exists(kKey, p.music));

    struct Case {
        const char* path;
        // What the caller takes the item to be, which may differ from what it is.
        bool folder;
        ErrorKind kind;
    };
    // A wrong kind is refused in both directions, and a storage is refused even when it is rightly
    // called a folder.
    for (const Case& c :
         {Case{"/Internal/DCIM", false, ErrorKind::IsADirectory},
          Case{"/Internal/DCIM/a.jpg", true, ErrorKind::NotADirectory},
          Case{"/Internal", true, ErrorKind::PermissionDenied}, Case{"/Internal/none", false, ErrorKind::NotFound}}) {
        auto st = mtp_remove(kPhone, c.path, c.folder);
        ASSERT_FALSE(st.ok()) << c.path;
        EXPECT_EQ(st.error().kind, c.kind) << c.path;
    }

    // The order matters: Music can go only after its last file has gone.
    ASSERT_TRUE(mtp_remove(kPhone, "/Internal/Music/skipped.mp3", false).ok());
    ASSERT_TRUE(mtp_remove(kPhone, "/Internal/Music", true).ok());
    EXPECT_EQ(p.names(kMtpStorageTop), (std::vector<std::string>{"DCIM"}));
    EXPECT_FALSE(mtp_metadata(kPhone, "/Internal/Music").value());
}

TEST(MtpItems, NewFoldersNeverDuplicateAName) {
    Phone p;
    ASSERT_TRUE(remote_make_dir(*remote_open("mtp://Phone/Internal/Новая папка 🎉")).ok());
    auto made = mtp_metadata(kPhone, "/Internal/Новая папка 🎉");
    ASSERT_TRUE(made.ok() && made.value());
    EXPECT_TRUE(made.value()->is_dir);

    auto twice = mtp_make_dir(kPhone, "/Internal/dcim");
    // DCIM already has this name in other letter case, so no second folder is made; the message
    // quotes the spelling that was asked for.
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(test::english(twice.error()), "“dcim” already exists");
    // Directly under the device root there are only storages, so a folder has no place there.
    auto in_root = mtp_make_dir(kPhone, "/Stuff");
    ASSERT_FALSE(in_root.ok());
    EXPECT_EQ(test::english(in_root.error()), "Files cannot be put in the device root — open one of its storages");
    EXPECT_EQ(p.names(kMtpStorageTop), (std::vector<std::string>{"DCIM", "Music", "Новая папка 🎉"}));

    // Folders with their missing parents, as the folder services make them.
    ASSERT_TRUE(remote_create_dir_all(*remote_open("mtp://Phone/Card/x/y/z")).ok());
    EXPECT_TRUE(mtp_metadata(kPhone, "/Card/x/y/z").value());
}

TEST(MtpItems, RenamesAndMovesNeverReplace) {
    Phone p;
    auto& f = *p.world.fake;
    // Onto an existing name (in any ASCII case): refused, both untouched.
    for (const char* target : {"/Internal/DCIM/b.jpg", "/Internal/DCIM/B.JPG"}) {
        auto st = remote_rename(*remote_open("mtp://Phone/Internal/DCIM/a.jpg"),
                                *remote_open(std::string("mtp://Phone") + target));
        // B.JPG is refused just like b.jpg, because names are compared without regard to ASCII
        // case.
        ASSERT_FALSE(st.ok()) << target;
        EXPECT_EQ(st.error().kind, ErrorKind::AlreadyExists);
    }
    EXPECT_EQ(f.content_of(kKey, p.b), "BB");
    EXPECT_EQ(p.names(p.dcim), (std::vector<std::string>{"a.jpg", "b.jpg"}));

    // A case-only rename is an ordinary rename.
    ASSERT_TRUE(mtp_rename(kPhone, "/Internal/DCIM/a.jpg", "/Internal/DCIM/A.jpg").ok());
    // The only name that A.jpg meets is the item's own old one, which must not count as taken.
    EXPECT_EQ(p.names(p.dcim), (std::vector<std::string>{"A.jpg", "b.jpg"}));

    // Into another folder under a new name; the old path is no longer served from the cache.
    ASSERT_TRUE(mtp_rename(kPhone, "/Internal/DCIM/A.jpg", "/Internal/Music/cover.jpg").ok());
    EXPECT_EQ(p.names(p.music), (std::vector<std::string>{"cover.jpg"}));
    EXPECT_FALSE(mtp_metadata(kPhone, "/Internal/DCIM/A.jpg").value());
    // The id is looked up again at the new place, and the content shows that the item itself got
    // there.
    EXPECT_EQ(f.content_of(kKey, f.id_of(kKey, kInternal, p.music, "cover.jpg")), "AAAA");

    // A device that cannot move: refused, and the item keeps its old name where it was.
    f.with(kKey, [](FakeMtpDevice& d) { d.moves = false; });
    // This asks for another storage and another name in one call. When the move fails, the item
    // must not be left in DCIM as b2.jpg.
    auto st = mtp_rename(kPhone, "/Internal/DCIM/b.jpg", "/Card/b2.jpg");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(p.names(p.dcim), (std::vector<std::string>{"b.jpg"}));
}

TEST(MtpItems, ACancelledListingReportsInterrupted) {
    Phone p;
    CancelFlag cancel;
    // Raised before the call, so the listing has to notice it by itself and report an error
    // instead of a partial or empty list.
    cancel.cancel();
    auto listed = mtp_list(kPhone, "/Internal", cancel);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::Interrupted);
}

}  // namespace
}  // namespace varnwick
