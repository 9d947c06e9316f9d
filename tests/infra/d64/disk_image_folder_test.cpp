// Disk images opened as folders through the file services the program
// installs, and their files copied out through the job router, checked
// against images made by cc1541 and files extracted by cbmconvert.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "d64_fixtures.hpp"
#include "d64_jobs.hpp"
#include "domain/language.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/services/file_services.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace varnwick::testing;
namespace fs = std::filesystem;

JobOutcome run_job(const FileServices& services, const JobKind& kind) { return run_job_to_end(services, kind); }

// Builds images with cc1541 from known input files and opens them through the program's own file
// services. Each test gets its own folder, inputs and services.
class DiskImageFolder : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can rely on both tools.
    void SetUp() override {
        if (!tool_available("cc1541") || !tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
        // cc1541 writes no empty files.
        files = {{"one.bin", pattern(1, 1)},
                 {"full.bin", pattern(254, 2)},
                 {"over.bin", pattern(255, 3)},
                 {"big.bin", pattern(40000, 4)}};
        // The sizes sit around a sector's 254 data bytes, which are 256 less the two link bytes: 1
        // byte, exactly one full sector, one byte into a second sector, and 40000 bytes, which
        // need 158 sectors.
        for (const auto& [name, data] : files) write_file(dir / name, data);
    }

    // An image with one PRG per input file, a SEQ and an unclosed file.
    fs::path make_image(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"cc1541"};
        args.insert(args.end(), options.begin(), options.end());
        // Two inputs are used twice: over.bin becomes both OVER and the SEQ file TEXT, and one.bin
        // becomes both ONE and the unclosed SPLAT.
        for (std::string a :
             {"-n", "tools disk", "-i", "7z",       "-f", "one", "-w",     "one.bin", "-f", "full", "-w", "full.bin",
              "-f", "over",       "-w", "over.bin", "-f", "big", "-w",     "big.bin", "-f", "text", "-T", "SEQ",
              "-w", "over.bin",   "-f", "splat",    "-O", "-w",  "one.bin"}) {
            args.push_back(a);
        }
        // The image name comes last, after the options and the files.
        args.push_back(name);
        const auto run = run_tool(args, dir.path());
        // This check does not stop the test; the path is returned anyway and the tool's output
        // explains the failure.
        EXPECT_EQ(run.exit_code, 0) << run.out;
        return dir / name;
    }

    // Members are destroyed in reverse order, so the services are gone before the folder is
    // removed.
    TempDir dir;
    std::map<std::string, Bytes> files;
    FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(DiskImageFolder, ImagesListTheirFilesWithNamesSizesAndTypes) {
    struct Case {
        const char* image;
        std::vector<std::string> options;
    };
    // Only the 40-track image needs an option; for the others cc1541 gets nothing but the file
    // name to tell the formats apart.
    const Case cases[] = {{"t35.d64", {}}, {"t40.d64", {"-4"}}, {"t.d71", {}}, {"t.d81", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = make_image(c.image, c.options).string();
        auto listed = services.provider->list_folder(image, CancelFlag(), false);
        ASSERT_TRUE(listed.ok()) << int(listed.error().kind) << test::english(listed.error());
        struct Row {
            std::string name;
            std::uint64_t size;
            std::string type;
        };
        // Sizes are exact bytes and not blocks: OVER takes two blocks but must show 255. The order
        // is that in which make_image added the files.
        const std::vector<Row> expected = {
            {"ONE.prg", 1, "C64 PRG"},
            {"FULL.prg", 254, "C64 PRG"},
            {"OVER.prg", 255, "C64 PRG"},
            {"BIG.prg", 40000, "C64 PRG"},
            {"TEXT.seq", 255, "C64 SEQ"},
            // An unclosed file cannot be read wherever it is.
            {"SPLAT.prg", 0, "C64 PRG · unavailable"},
        };
        // Must stop the test on a mismatch, as the loop below indexes both lists together.
        ASSERT_EQ(listed->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const FileEntry& e = (*listed)[i];
            EXPECT_EQ(e.name, expected[i].name);
            // The full path of a member is the image path, a slash and the listed name; the copy
            // test below builds its sources in the same way.
            EXPECT_EQ(e.os_name, image + "/" + expected[i].name);
            EXPECT_EQ(e.size, expected[i].size) << e.name;
            EXPECT_EQ(e.type(), expected[i].type) << e.name;
            EXPECT_FALSE(e.is_dir);
        }
        const auto note = disk_image_note(image);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->disk_name, "TOOLS DISK");
        // The count differs between the formats, so only its presence is checked.
        EXPECT_TRUE(note->free_blocks.has_value());
        // A member is a file, not a folder.
        auto inside = services.provider->list_folder(image + "/ONE.prg", CancelFlag(), false);
        ASSERT_FALSE(inside.ok());
        EXPECT_EQ(inside.error().kind, ErrorKind::NotADirectory);
    }
}

TEST_F(DiskImageFolder, CopyOutOfEveryKindIsByteIdenticalToCbmconvert) {
    for (const char* kind : {"d64", "d71", "d81"}) {
        SCOPED_TRACE(kind);
        const std::string file = std::string("disk.") + kind;
        const fs::path image = make_image(file, {});
        // cbmconvert names its files by the PETSCII name and type.
        const fs::path theirs = dir / "theirs" / kind;
        fs::create_directories(theirs);
        // The tool runs two levels below the image, hence the "../../". Its exit code is not
        // looked at; a file it failed to extract is caught by the exists check below.
        run_tool({"cbmconvert", "-N", "-d", "../../" + file}, theirs);

        const std::vector<std::string> names = {"ONE.prg", "FULL.prg", "OVER.prg", "BIG.prg", "TEXT.seq"};
        std::vector<std::string> sources;
        for (const auto& n : names) sources.push_back((image / n).string());
        const fs::path ours = dir / "ours" / kind;
        fs::create_directories(ours);
        // The last argument is the overwrite flag, off here; the target folder is new, so nothing
        // is in the way.
        auto outcome = run_job(services, CopyJob{sources, ours.string(), false});
        ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
        for (const auto& n : names) {
            SCOPED_TRACE(n);
            // cbmconvert writes the stem in lower case, so "ONE.prg" is looked up as "one.prg"
            // while the extension stays as it is.
            const std::string stem = n.substr(0, n.find('.'));
            std::string lower = stem;
            for (char& ch : lower) ch = char(std::tolower(ch));
            const fs::path cbm = theirs / (lower + n.substr(n.find('.')));
            ASSERT_TRUE(fs::exists(cbm)) << cbm;
            EXPECT_EQ(read_file(ours / n), read_file(cbm));
            // The viewer reads the same bytes.
            auto viewed = archive_read_member((image / n).string(), 1 << 20, false, CancelFlag());
            // The limit of 1 << 20 bytes is far above the largest member, 40000 bytes, so the
            // whole file is compared.
            ASSERT_TRUE(viewed.ok()) << test::english(viewed.error());
            EXPECT_EQ(viewed->bytes, read_file(cbm));
        }
        // Compared with the original input too, so that the match does not rest on cbmconvert
        // alone.
        EXPECT_EQ(read_file(ours / "BIG.prg"), files["big.bin"]);

        // A second copy without overwrite leaves the files alone; an unreadable
        // file fails with the format's own text and writes nothing.
        write_file(ours / "ONE.prg", pattern(7, 9));
        // Keeping an existing file counts as success. The 7 bytes put there differ from the 1-byte
        // member, so an overwrite would show.
        outcome = run_job(services, CopyJob{{(image / "ONE.prg").string()}, ours.string(), false});
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(read_file(ours / "ONE.prg"), pattern(7, 9));
        outcome = run_job(services, CopyJob{{(image / "SPLAT.prg").string()}, ours.string(), false});
        ASSERT_FALSE(outcome.ok());
        // The text says D64 for the D71 and D81 images as well.
        EXPECT_EQ(test::english(outcome.error()), "SPLAT.prg: This D64 entry is unclosed (splat).");
        EXPECT_FALSE(fs::exists(ours / "SPLAT.prg"));
    }
}

TEST_F(DiskImageFolder, ImagesOfWrongLengthAreRefusedBeforeParsing) {
    // Both bad images are about length alone: the cut one starts with 1000 bytes of a real image,
    // and the large one is a single byte over the limit.
    const Bytes good = read_file(make_image("good.d64", {}));
    Bytes too_large(kMaxD64ImageSize + 1, 0);
    Bytes cut(good.begin(), good.begin() + 1000);
    const struct {
        const char* name;
        Bytes bytes;
        ErrorKind kind;
    } cases[] = {{"large.d64", too_large, ErrorKind::FileTooLarge}, {"cut.d64", cut, ErrorKind::InvalidData}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        auto listed = services.provider->list_folder((dir / c.name).string(), CancelFlag(), false);
        ASSERT_FALSE(listed.ok());
        // The two kinds must stay distinct: too large is reported as a size problem, too short as
        // invalid data.
        EXPECT_EQ(listed.error().kind, c.kind);
    }
}

}  // namespace
}  // namespace varnwick
