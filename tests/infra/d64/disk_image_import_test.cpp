// Copying PRG and SEQ files into a D64 image through the job router, checked
// with cc1541's validation and listing; every refusal leaves the image as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "d64_fixtures.hpp"
#include "d64_jobs.hpp"
#include "domain/language.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/disk_images/image_replace.hpp"
#include "infra/services/file_services.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace varnwick::testing;
namespace fs = std::filesystem;

// Each test starts with a fresh temporary folder holding an empty D64 formatted by cc1541, and
// imports files from that folder through the real job services. The tests read the image back with
// the project's own reader and, after a successful import, validate it with cc1541, so the writer
// is never judged by itself alone. Refusals are judged by comparing the image bytes and the
// folder's file count with a snapshot. The last test goes below the job and calls the guarded
// write directly.
class DiskImageImport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("cc1541")) GTEST_SKIP() << "cc1541 is installed by scripts/setup.sh";
        image = (dir / "disk.d64").string();
        // A fatal failure or a skip here keeps the test body from running, so the tests can rely
        // on the image being there.
        ASSERT_EQ(run_tool({"cc1541", "-n", "import", "disk.d64"}, dir.path()).exit_code, 0);
    }

    // Writing to an existing name replaces that host file, so a path returned earlier stays usable
    // with new contents.
    std::string put(const std::string& name, const Bytes& data) {
        write_file(dir / name, data);
        return (dir / name).string();
    }

    JobOutcome import(std::vector<std::string> sources, bool overwrite = false) {
        return run_job_to_end(services, ImportToDiskImageJob{std::move(sources), image, overwrite});
    }

    // Nothing but the files the test put there: no temporary file stays behind.
    std::size_t files_in_folder() const {
        // Counts direct entries only, the image and any subfolder included, so compare it with an
        // earlier count and not with a fixed number.
        return std::size_t(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }

    // Declared first and so destroyed last: the services are gone before the folder they work in
    // is removed.
    TempDir dir;
    std::string image;
    FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(DiskImageImport, FilesOfEveryEdgeSizeAndNameLandInAValidImage) {
    // A block holds 254 data bytes, so 254 bytes fit one block and 255 need two. The empty file
    // still takes one block, and the last name is exactly 16 characters without its extension.
    const std::vector<std::pair<std::string, Bytes>> sources = {
        {"EMPTY.PRG", {}},
        {"one.prg", pattern(1, 1)},
        {"sector.Seq", pattern(254, 2)},
        {"over.prg", pattern(255, 3)},
        {"big.prg", pattern(40000, 4)},
        {"SIXTEEN-CHARS-OK.seq", pattern(300, 6)},
    };
    // Kept in the same order as the sources, because the re-import steps below pick files by
    // index.
    std::vector<std::string> paths;
    for (const auto& [name, data] : sources) paths.push_back(put(name, data));
    auto outcome = import(paths);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(test::english(*outcome), "D64: added 6, replaced 0, skipped 0");

    const auto check = run_tool({"cc1541", "-V", "disk.d64"}, dir.path());
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // 1 + 1 + 1 + 2 + 158 + 2 blocks written.
    const auto listing = run_tool({"cc1541", "-U", "1", "disk.d64"}, dir.path());
    // The six files take 165 blocks and an empty D64 offers 664, which leaves 499.
    EXPECT_NE(listing.out.find("499 BLOCKS FREE."), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("\"SIXTEEN-CHARS-OK\" SEQ"), std::string::npos) << listing.out;

    auto listed = services.provider->list_folder(image, CancelFlag(), false);
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    // Fatal, because the checks below index the listing by source position; entries are expected
    // in import order.
    ASSERT_EQ(listed->size(), sources.size());
    // The host extension only selects the type: the stored name is upper case without it, and the
    // listing adds a lower-case extension back.
    EXPECT_EQ((*listed)[0].name, "EMPTY.prg");
    EXPECT_EQ((*listed)[2].name, "SECTOR.seq");
    // Every file reads back as it was given.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].first);
        EXPECT_EQ((*listed)[i].size, sources[i].second.size());
        // Reads by the listed name, not the host name, which differs in case.
        auto back = d64_read_member(image, (*listed)[i].name, CancelFlag());
        ASSERT_TRUE(back.ok()) << test::english(back.error());
        EXPECT_EQ(*back, sources[i].second);
    }

    // The same names again: skipped without overwrite, replaced with it.
    outcome = import({paths[1], paths[4]});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(test::english(*outcome), "D64: added 0, replaced 0, skipped 2");
    // The new contents differ in length as well as bytes, 3 instead of 1, so a stale file could
    // not pass the read-back.
    put("one.prg", pattern(3, 7));
    outcome = import({paths[1]}, true);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(test::english(*outcome), "D64: added 0, replaced 1, skipped 0");
    EXPECT_EQ(*d64_read_member(image, "ONE.prg", CancelFlag()), pattern(3, 7));
    EXPECT_EQ(run_tool({"cc1541", "-V", "disk.d64"}, dir.path()).exit_code, 0);
}

TEST_F(DiskImageImport, RefusalsLeaveTheImageByteIdentical) {
    // Fill the disk to 10 blocks free: 654 blocks of 254 bytes.
    put("filler.bin", pattern(654 * 254, 8));
    ASSERT_EQ(run_tool({"cc1541", "-f", "filler", "-w", "filler.bin", "disk.d64"}, dir.path()).exit_code, 0);
    // Taken after the filler is in, since this nearly full image is what each refusal must
    // preserve.
    const Bytes before = read_file(image);
    // 2540 bytes fill the 10 free blocks exactly; one byte more, in the next file, needs an
    // eleventh.
    const std::string fits = put("fits.prg", pattern(10 * 254, 9));
    const std::string too_big = put("toobig.prg", pattern(10 * 254 + 1, 9));
    // One byte above 664 * 254 = 168656, the most an empty D64 could hold, so the capacity message
    // is expected here and not the one about free blocks.
    const std::string huge = put("huge.prg", pattern(168657, 10));
    const std::string text = put("notes.txt", pattern(5, 11));
    const std::string cyrillic = put("Привет.prg", pattern(5, 11));
    const std::string long_name = put(std::string(200, 'x') + ".seq", pattern(5, 11));
    // The name has an accepted extension, so only the check for a regular file can refuse it.
    fs::create_directory(dir / "folder.prg");
    const std::string zip = put("disks.zip", pattern(5, 12));
    struct Case {
        std::vector<std::string> sources;
        // Differs from the fixture's image in the last two cases, yet the loop still checks that
        // image for changes.
        std::string destination;
        // A fragment to be found in the message, which may hold more around it.
        std::string text;
    };
    // The second case puts a good file before a bad one: a single refused name must stop the whole
    // batch, with nothing of the first file written.
    const Case cases[] = {
        {{too_big}, image, "The D64 does not have enough free blocks for “toobig”."},
        {{fits, cyrillic}, image, "Character “П” cannot be represented in PETSCII."},
        {{long_name}, image, "can contain up to 16 PETSCII characters."},
        {{huge}, image, "The selected files exceed the capacity of a D64."},
        {{text}, image, text + ": select a .prg or .seq file"},
        {{(dir / "folder.prg").string()}, image, "Select a regular PRG or SEQ file."},
        {{fits}, zip + "/disk.d64", "Select an existing D64 file outside an archive."},
        {{fits}, (dir / "missing.d64").string(), "Select an existing D64 file outside an archive."},
    };
    // Counted once all sources exist, so any extra entry later comes from a job, such as a
    // temporary file or a newly created missing.d64.
    const std::size_t files_before = files_in_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto outcome = run_job_to_end(services, ImportToDiskImageJob{c.sources, c.destination, false});
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(test::english(outcome.error()).find(c.text), std::string::npos) << test::english(outcome.error());
        EXPECT_EQ(read_file(image), before);
        EXPECT_EQ(files_in_folder(), files_before);
    }
    // Exactly the free space fits.
    auto outcome = import({fits});
    // This also shows that the refused jobs used up no blocks: the same file appeared in three of
    // them.
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(run_tool({"cc1541", "-V", "disk.d64"}, dir.path()).exit_code, 0);
}

TEST_F(DiskImageImport, TheSwapIsRefusedWhenTheImageChangedMeanwhile) {
    const Bytes snapshot = read_file(image);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"bytes changed",
         [&] {
             // Flips one bit and keeps the length, so a comparison of sizes would not notice the
             // change.
             Bytes b = snapshot;
             b[100] ^= 1;
             // Opening for both input and output overwrites the existing file in place without
             // truncating it. The temporary stream closes at the end of the statement, so the
             // bytes are on file before the test reads them.
             std::ofstream(image, std::ios::binary | std::ios::in | std::ios::out)
                 .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
         }},
        {"replaced by a copy",
         [&] {
             // The path then names a different file with identical bytes, so comparing contents
             // alone would miss this change.
             fs::rename(image, dir / "moved.d64");
             write_file(image, snapshot);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts again from the original bytes, whatever the previous round left at
        // this path.
        write_file(image, snapshot);
        fs::remove(dir / "moved.d64");
        // Opened before the change, as an import would hold it. It goes out of scope with each
        // round, which the next open needs, because a second holder is refused.
        auto held = platform::HeldFile::open(image);
        ASSERT_TRUE(held.ok()) << test::english(held.error());
        c.change();
        const Bytes changed = read_file(image);
        // Carries the bytes from before the change, which no longer describe what is at the path.
        const D64ReplaceGuard guard{nullptr, &*held, snapshot, image};
        // The replacement has the length of a 35-track image, 683 * 256 bytes, and differs from
        // both versions, so a write that slipped through would show in the comparison below.
        Status s = safe_write_d64_import(image, pattern(174848, 1), guard);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(test::english(s.error()), "The D64 image changed during the import. Retry the operation.");
        // The other party's version must survive; neither the import nor the old snapshot may
        // replace it.
        EXPECT_EQ(read_file(image), changed);
    }
    // A second holder is refused at once.
    auto first = platform::HeldFile::open(image);
    ASSERT_TRUE(first.ok());
    // The first holder is still alive here, which is what makes this open fail.
    auto second = platform::HeldFile::open(image);
    EXPECT_FALSE(second.ok());
}

}  // namespace
}  // namespace varnwick
