// Edits of ZIP archives whose entries do not simply follow each other: the
// unchanged entries are copied in runs, and a run must end wherever the old
// archive has a gap, an entry whose local header the edit rewrites, or a
// dropped entry.
#include <fcntl.h>
#include <sys/mman.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_workers.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_writer.hpp"
#include "platform/fd_io.hpp"
#include "platform/random_read.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

// Entries with bytes between them (as a damaged or hand-patched archive has),
// one with a data descriptor, one whose local header has another time than
// its directory record, and a large stored one, in this order:
// a.txt, gap, b.bin (stored), c.txt (descriptor), d.txt (local time differs),
// gap, big.bin (stored, 9 MB), e.txt, f/ (folder).
constexpr const char* kMakeArchive = R"(import random, struct, sys, zlib
out = bytearray()
central = bytearray()
def entry(name, data, deflate=True, descriptor=False, local_time=0x6000):
    global out, central
    name = name.encode()
    packed = zlib.compress(data)[2:-4] if deflate else data
    method = 8 if deflate else 0
    flags = 8 if descriptor else 0
    crc = zlib.crc32(data)
    offset = len(out)
    if descriptor:
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, method, local_time, 0x5A21, 0, 0, 0, len(name), 0)
    else:
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, method, local_time, 0x5A21, crc, len(packed),
                           len(data), len(name), 0)
    out += name + packed
    if descriptor:
        out += struct.pack('<IIII', 0x08074b50, crc, len(packed), len(data))
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 20, flags, method, 0x6000, 0x5A21, crc,
                           len(packed), len(data), len(name), 0, 0, 0, 0,
                           (0o40755 << 16 | 0x10) if name.endswith(b'/') else 0o100644 << 16, offset)
    central += name
rng = random.Random(5)
entry('a.txt', b'first file\n' * 50)
out += b'GAP' * 33
entry('b.bin', bytes(rng.getrandbits(8) for _ in range(5000)), deflate=False)
entry('c.txt', b'streamed file\n' * 70, descriptor=True)
entry('d.txt', b'fourth file\n' * 20, local_time=0x6001)
out += b'\0' * 7
entry('big.bin', rng.randbytes(9 << 20), deflate=False)
entry('e.txt', b'fifth file\n' * 30)
entry('f/', b'', deflate=False)
count = 7
start = len(out)
out += central
out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(central), start, 0)
open(sys.argv[1], 'wb').write(out)
)";

// Every entry starts where the one before it ends, without a data
// descriptor, and the directory follows the last: a rewrite leaves no gap.
constexpr const char* kCheckLayout = R"(import struct, sys, zipfile
data = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
at = 0
for i in sorted(z.infolist(), key=lambda i: i.header_offset):
    assert i.header_offset == at, (i.filename, i.header_offset, at)
    assert not i.flag_bits & 8, i.filename
    n, m = struct.unpack('<HH', data[at + 26:at + 30])
    at += 30 + n + m + i.compress_size
assert z.start_dir == at, (z.start_dir, at)
)";

class ZipRewrite : public ArchiveTest {
protected:
    JobOutcome run(JobKind kind) {
        JobProgress progress;
        return job_worker_archive_edit(std::move(kind))(progress);
    }
    // zipinfo's line of each entry by name, without the column that tells
    // whether a data descriptor follows (a copy folds it into the header).
    std::map<std::string, std::string> listing(const std::string& archive) {
        std::string out;
        EXPECT_EQ(run_tool({"env", "TZ=UTC", "zipinfo", "-l", archive}, root, &out), 0) << out;
        std::map<std::string, std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || (line[0] != '-' && line[0] != 'd')) continue;
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string w; fields >> w;) f.push_back(w);
            if (f.size() < 10) continue;
            f.erase(f.begin() + 4);
            std::string kept;
            for (std::size_t i = 0; i + 1 < f.size(); ++i) kept += f[i] + " ";
            lines[f.back()] = kept;
        }
        return lines;
    }
    std::string unpacked(const std::string& archive, const std::string& into) {
        mkdirs(into);
        EXPECT_EQ(run_tool({"unzip", "-q", archive, "-d", path(into)}, root), 0);
        return into;
    }
};

// Renaming, deleting and adding in such an archive: the result tests clean
// with unzip (no bytes between entries, every offset right), zipinfo lists
// every untouched entry as before, and the files extract as they were.
TEST_F(ZipRewrite, EditsOfArchivesWithGapsAndDescriptorsKeepEveryOtherEntry) {
    write("make.py", kMakeArchive);
    write("layout.py", kCheckLayout);
    tool({"python3", "make.py", "pristine.zip"});
    const std::map<std::string, std::string> before = listing("pristine.zip");
    ASSERT_EQ(before.size(), 7u);
    const std::string original = unpacked("pristine.zip", "original");
    write("added.txt", "added\n");

    struct Case {
        const char* name;
        JobKind edit;
        const char* gone;   // the entry the edit removes or renames
        const char* added;  // the entry it makes
    };
    const std::string archive = path("work.zip");
    const std::vector<Case> cases = {
        {"rename the last file", RenameInArchiveJob{archive, archive + "/e.txt", "renamed.txt"}, "e.txt",
         "renamed.txt"},
        {"rename the first file", RenameInArchiveJob{archive, archive + "/a.txt", "first.txt"}, "a.txt",
         "first.txt"},
        {"delete between gaps", DeleteFromArchiveJob{archive, {archive + "/c.txt"}}, "c.txt", nullptr},
        {"delete the large one", DeleteFromArchiveJob{archive, {archive + "/big.bin"}}, "big.bin", nullptr},
        {"add a file", AddToArchiveJob{{path("added.txt")}, archive + "/f", false}, nullptr, "f/added.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::copy_file(path("pristine.zip"), archive, std::filesystem::copy_options::overwrite_existing);
        auto outcome = run(c.edit);
        ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
        std::string tested;
        EXPECT_EQ(run_tool({"unzip", "-t", archive}, root, &tested), 0) << tested;
        std::string layout;
        EXPECT_EQ(run_tool({"python3", "layout.py", archive}, root, &layout), 0) << layout;
        std::map<std::string, std::string> after = listing(archive);
        if (c.added) {
            ASSERT_EQ(after.count(c.added), 1u);
            if (c.gone) {
                EXPECT_EQ(after[c.added], before.at(c.gone));
            }
            after.erase(c.added);
        }
        std::map<std::string, std::string> expected = before;
        if (c.gone) expected.erase(c.gone);
        EXPECT_EQ(after, expected);

        const std::string out = unpacked(archive, std::string("out-") + c.name);
        if (c.gone && c.added) {
            std::filesystem::rename(path(out + "/" + c.added), path(out + "/" + c.gone));
        } else if (c.gone) {
            std::filesystem::copy(path(original + "/" + c.gone), path(out + "/" + c.gone));
        } else if (c.added) {
            EXPECT_EQ(read(out + "/" + c.added), "added\n");
            std::filesystem::remove(path(out + "/" + c.added));
        }
        EXPECT_EQ(diff_trees(original, out), "");
    }
}

// The same archive read from a file the kernel will not copy from into the
// output (a memory file: copy_file_range refuses another file system with
// EXDEV): every run of entries is copied through our own buffer from the
// offsets where it stands, and the 9 MB run is copied in pieces with a cancel
// check between them: a cancel asked for once part of it is written ends
// the copy there.
TEST_F(ZipRewrite, RunsFromAFileTheKernelCannotCopyFromGoThroughTheBufferAndStopOnCancel) {
    write("make.py", kMakeArchive);
    write("layout.py", kCheckLayout);
    tool({"python3", "make.py", "pristine.zip"});
    const std::string original = unpacked("pristine.zip", "original");
    const std::string bytes = read("pristine.zip");

    struct Case {
        const char* name;
        bool cancel;  // as soon as the output holds more than 1 MiB
    };
    for (const Case& c : {Case{"whole copy", false}, Case{"cancelled during the large run", true}}) {
        SCOPED_TRACE(c.name);
        platform::Fd memory(::memfd_create("archive", MFD_CLOEXEC));
        ASSERT_TRUE(memory.valid());
        ASSERT_TRUE(platform::write_all(memory.get(), bytes));
        auto file = platform::RandomReadFile::adopt(std::move(memory));
        ASSERT_TRUE(file.ok());
        const std::string out = path(std::string("copy-") + c.name + ".zip");
        platform::Fd output(::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(output.valid());

        const auto check_cancel = [&]() -> Status {
            if (c.cancel && std::filesystem::file_size(out) > (1u << 20)) return cancelled_error();
            return {};
        };
        ZipWriter writer(std::move(output));
        writer.allow_many_entries();
        Status done = zip_walk_directory(*file, nullptr, [&](const ZipEntry& entry) {
            return writer.copy_entry(*file, entry, nullptr, check_cancel);
        });
        if (done) done = writer.finish();
        if (c.cancel) {
            ASSERT_FALSE(done.ok());
            EXPECT_TRUE(done.error().is_cancelled());
            EXPECT_LT(std::filesystem::file_size(out), bytes.size());
            continue;
        }
        ASSERT_TRUE(done.ok()) << test::english(done.error());
        std::string tested;
        EXPECT_EQ(run_tool({"unzip", "-t", out}, root, &tested), 0) << tested;
        std::string layout;
        EXPECT_EQ(run_tool({"python3", "layout.py", out}, root, &layout), 0) << layout;
        EXPECT_EQ(listing(out), listing("pristine.zip"));
        EXPECT_EQ(diff_trees(original, unpacked(out, "out-copy")), "");
    }
}

}  // namespace
