// Copy, move, delete and rename between every kind of place, run as the
// program runs them (queued job, router, worker thread), each case ending
// with the bytes on both sides read behind the program's back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/job.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "support/message_words.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::Place;
using test::PlaceKind;
using test::Places;

// The cases share one set of places, reached through the static `places`, so each case works in
// folders under a tag of its own. Without that, files left by one pair would meet the files of the
// next. An ASSERT in a test body returns from the whole test, so the first pair that fails it also
// ends the loop for the pairs after it.
class TransferMatrix : public test::PlacesWithSmbSuite {
protected:
    // The items a case sends (relative to `folder`), with their files.
    struct Items {
        // The paths handed to the job. Result texts and undo entries count these, not the files
        // below them.
        std::vector<std::string> tops;
        std::map<std::string, std::string> files;  // relative path → bytes
    };

    // A writable place gets fresh files through `put`, below `folder`. The read-only ones hold
    // fixed content made when the places were built, so `folder` is ignored for them and callers
    // pass an empty one.
    static Items items_at(const Place& p, const std::string& folder) {
        if (p.kind == PlaceKind::Archive) return {{"tree", "single.bin"}, places->archive_files};
        if (p.kind == PlaceKind::DiskImage || p.kind == PlaceKind::ServerDiskImage) {
            return {{"BIG.prg", "SMALL.prg"}, places->image_files};
        }
        // Two tops but three files: a folder with a non-ASCII name and a nested empty file, and a
        // lone file beside it. The empty file shows whether a transfer drops files that carry no
        // bytes.
        Items items{{"tree", "single.bin"},
                    {{"tree/Ünïcode 文件 🎵.bin", test::bytes_of(300'000, 1)},
                     {"tree/sub/empty.txt", ""},
                     {"single.bin", test::bytes_of(70'000, 2)}}};
        for (const auto& [rel, bytes] : items.files) p.put(folder + "/" + rel, bytes);
        return items;
    }

    // An empty folder must not yield a leading slash: the archive and image places look paths up
    // as exact map keys, so "single.bin" is found where "/single.bin" would not be.
    static std::string at(const std::string& folder, const std::string& rel) {
        return folder.empty() ? rel : folder + "/" + rel;
    }

    static std::vector<std::string> urls(const Place& p, const std::string& folder, const Items& items) {
        std::vector<std::string> out;
        for (const auto& top : items.tops) out.push_back(p.url(at(folder, top)));
        return out;
    }

    // Checks the listed files only; anything extra in the folder goes unnoticed. The ASSERT leaves
    // this helper alone, so the calling test carries on after a missing file.
    static void expect_files(const Place& p, const std::string& folder, const Items& items) {
        for (const auto& [rel, bytes] : items.files) {
            auto got = p.read(at(folder, rel));
            ASSERT_TRUE(got.has_value()) << p.name << " lacks " << at(folder, rel);
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes rather than
            // hundreds of thousands of raw bytes.
            EXPECT_TRUE(*got == bytes) << p.name << ": " << at(folder, rel) << " differs (" << got->size() << " of "
                                       << bytes.size() << " bytes)";
        }
    }
};

TEST_F(TransferMatrix, CopyEveryKindIntoEveryWritableKind) {
    int n = 0;
    for (const Place& from : places->all()) {
        // The inner loop includes the place itself, so a copy within one server or one disk is
        // covered as well. Source and target then differ only by their "-src" and "-dst" folders.
        for (const Place& to : places->all()) {
            if (!to.writable) continue;
            SCOPED_TRACE(from.name + " → " + to.name);
            const std::string tag = "copy" + std::to_string(n++);
            // Must be empty for a read-only place, whose files sit at its top and cannot be put in
            // a folder for this case.
            const std::string source_folder = from.writable ? tag + "-src" : "";
            const Items items = items_at(from, source_folder);
            to.put(tag + "-dst", std::nullopt);
            const auto run = test::run_job(places->services(),
                                           CopyJob{urls(from, source_folder, items), to.url(tag + "-dst"), false});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            // Counts the selected tops: the usual three files make 2 items, and so do the two
            // programs of a disk image.
            EXPECT_EQ(test::english(*run.outcome), "Copied: 2 items");
            expect_files(to, tag + "-dst", items);
            // The source is read again, since a copy must leave it as it was.
            expect_files(from, source_folder, items);
        }
    }
}

// Large files come down from a server in blocks, written to the local file
// while the next one arrives: sizes on a block's edge, just past one and
// just short of one must arrive whole and in order.
TEST_F(TransferMatrix, LargeServerFilesComeDownWhole) {
    const Place* local = places->find(PlaceKind::Local);
    ASSERT_NE(local, nullptr);
    // Any of these servers may be absent from the set, hence the null check; the local target is
    // required.
    for (const PlaceKind kind : {PlaceKind::Smb, PlaceKind::Sftp, PlaceKind::Ftp}) {
        const Place* from = places->find(kind);
        if (from == nullptr) continue;
        SCOPED_TRACE(from->name);
        const std::string tag = "large-" + from->name;
        Items items;
        unsigned seed = 7;
        // 4 MiB is 4,194,304 bytes, 8 MiB + 5 is 8,388,613 and 12 MiB - 1 is 12,582,911. Each gets
        // its own seed (7, 8, 9), so blocks swapped between files would show up as well as blocks
        // out of order.
        for (const std::size_t size : {std::size_t{4} << 20, (std::size_t{8} << 20) + 5, (std::size_t{12} << 20) - 1}) {
            const std::string name = "large " + std::to_string(size) + " 📦.bin";
            items.tops.push_back(name);
            items.files[name] = test::bytes_of(size, seed++);
            from->put(tag + "-src/" + name, items.files[name]);
        }
        local->put(tag + "-dst", std::nullopt);
        const auto run =
            test::run_job(places->services(), CopyJob{urls(*from, tag + "-src", items), local->url(tag + "-dst"), false});
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        expect_files(*local, tag + "-dst", items);
    }
}

TEST_F(TransferMatrix, MoveBetweenWritableKindsAndUndoIt) {
    int n = 0;
    for (const Place& from : places->all()) {
        if (!from.writable) continue;
        for (const Place& to : places->all()) {
            if (!to.writable) continue;
            SCOPED_TRACE(from.name + " → " + to.name);
            const std::string tag = "move" + std::to_string(n++);
            const Items items = items_at(from, tag + "-src");
            to.put(tag + "-dst", std::nullopt);
            const auto run = test::run_job(places->services(),
                                           MoveJob{urls(from, tag + "-src", items), to.url(tag + "-dst"), false});
            ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
            EXPECT_EQ(test::english(*run.outcome), "Moved: 2 items");
            expect_files(to, tag + "-dst", items);
            // Checking the tops is enough: with "tree" gone, nothing can remain below it.
            for (const auto& top : items.tops) EXPECT_FALSE(from.exists(tag + "-src/" + top)) << top;
            // One undo entry for each top that was moved, not for each file. The undo job below is
            // built from these alone.
            ASSERT_EQ(run.undo.size(), 2u);

            const auto undo = test::run_job(places->services(), undo_move_job_of(run.undo));
            ASSERT_TRUE(undo.outcome.ok()) << test::english(undo.outcome.error());
            // After the undo the files must be back under their first names with the same bytes,
            // and the target must have lost them again.
            expect_files(from, tag + "-src", items);
            for (const auto& top : items.tops) EXPECT_FALSE(to.exists(tag + "-dst/" + top)) << top;
        }
    }
}

TEST_F(TransferMatrix, DeleteAndRenameOnEveryWritableKind) {
    int n = 0;
    for (const Place& p : places->all()) {
        if (!p.writable) continue;
        SCOPED_TRACE(p.name);
        const std::string tag = "del" + std::to_string(n++);
        const Items items = items_at(p, tag);
        // Only the folder is deleted. "single.bin" beside it must survive, and it serves as the
        // source of the renames below.
        const auto run = test::run_job(places->services(), DeleteJob{{p.url(tag + "/tree")}});
        ASSERT_TRUE(run.outcome.ok()) << test::english(run.outcome.error());
        EXPECT_EQ(test::english(*run.outcome), "Deleted: 1 item");
        EXPECT_FALSE(p.exists(tag + "/tree"));
        EXPECT_EQ(p.read(tag + "/single.bin"), items.files.at("single.bin"));

        // A rename never replaces: the taken name is refused and both stay.
        p.put(tag + "/other.bin", std::string("other"));
        const Status onto = xfer_rename(p.url(tag + "/single.bin"), p.url(tag + "/other.bin"));
        EXPECT_FALSE(onto.ok());
        EXPECT_EQ(p.read(tag + "/single.bin"), items.files.at("single.bin"));
        EXPECT_EQ(p.read(tag + "/other.bin"), "other");
        // The same source with a free name goes through, which shows that the refusal above came
        // from the taken name. The Cyrillic name with spaces also has to survive the place's path
        // encoding.
        const Status renamed = xfer_rename(p.url(tag + "/single.bin"), p.url(tag + "/Новое имя.bin"));
        ASSERT_TRUE(renamed.ok()) << test::english(renamed.error());
        EXPECT_FALSE(p.exists(tag + "/single.bin"));
        EXPECT_EQ(p.read(tag + "/Новое имя.bin"), items.files.at("single.bin"));
    }
}

TEST_F(TransferMatrix, RecycleOnAServerIsRefusedAndDeletesNothing) {
    for (const Place& p : places->all()) {
        // The local place is left out because the refusal under test is the one for places without
        // a trash. The phone stays in and must refuse like the servers.
        if (!p.writable || p.kind == PlaceKind::Local) continue;
        SCOPED_TRACE(p.name);
        const std::string tag = "recycle-" + p.name;
        p.put(tag + "/keep.bin", std::string("keep"));
        const auto run = test::run_job(places->services(), RecycleJob{{p.url(tag + "/keep.bin")}});
        ASSERT_FALSE(run.outcome.ok());
        // Compared with the program's own text function, so a rewording there does not break this
        // case.
        EXPECT_EQ(test::english(run.outcome.error()), test::english(xfer_no_trash_on_server_text()));
        EXPECT_EQ(p.read(tag + "/keep.bin"), "keep");
    }
}

TEST_F(TransferMatrix, RenameAcrossPlacesIsRefused) {
    const Place* local = places->find(PlaceKind::Local);
    // Used without a null check: building the places adds the local and FTP ones unconditionally,
    // and a failed FTP connection throws there.
    const Place* ftp = places->find(PlaceKind::Ftp);
    local->put("across/a.bin", std::string("a"));
    const Status s = xfer_rename(local->url("across/a.bin"), ftp->url("a.bin"));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(test::english(s.error()), "Cannot rename across locations");
    // The refusal must come before anything is touched, so the source is still readable under its
    // old name.
    EXPECT_EQ(local->read("across/a.bin"), "a");
}

}  // namespace
}  // namespace varnwick
