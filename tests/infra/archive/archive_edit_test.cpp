#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "domain/language.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_replace.hpp"
#include "infra/archive/archive_workers.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/archive/sevenz_header.hpp"
#include "infra/content_hash.hpp"
#include "platform/random_read.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;
namespace fs = std::filesystem;

namespace {

std::string sha256_of(std::string_view bytes) { return sha256_hex_of_slice(bytes, CancelFlag()).value(); }

class ArchiveEditTest : public ArchiveTest {
protected:
    // A small tree with a link, a private file and a random one.
    void make_tree(const std::string& rel) {
        mkdirs(rel + "/docs/sub");
        write(rel + "/docs/a.txt", "first file\n");
        write(rel + "/docs/sub/b.txt", "second file\n");
        write(rel + "/top.txt", "top\n");
        std::string random(30000, '\0');
        std::mt19937 gen(3);
        for (char& c : random) c = static_cast<char>(gen());
        write(rel + "/keep.bin", random);
        ::chmod(path(rel + "/keep.bin").c_str(), 0600);
        fs::create_symlink("top.txt", path(rel + "/ln"));
    }
    JobOutcome run(JobKind kind) {
        progress = JobProgress();
        return job_worker_archive_edit(std::move(kind))(progress);
    }
    std::string sha_of_file(std::string_view rel) { return sha256_of(read(rel)); }
    std::string leftovers() {
        std::string out;
        run_tool({"find", root, "(", "-name", ".tmp*", "-o", "-name", ".*.varnwick-*.tmp", ")"}, "", &out);
        return out;
    }
    // The line "bsdtar -tvf" prints for an entry whose name ends the line.
    std::string listing_line(std::string_view archive, std::string_view name) {
        std::string out;
        run_tool({"env", "LC_ALL=C.UTF-8", "TZ=UTC", "bsdtar", "-tvf", std::string(archive)}, root, &out);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.ends_with(" " + std::string(name)) || line.ends_with(" ./" + std::string(name))) return line;
        }
        return "(missing " + std::string(name) + ")";
    }
    JobProgress progress;
};

struct Maker {
    std::string archive;
    std::vector<std::string> argv;  // run in the tree, writing ../<archive>
};
const std::vector<Maker>& makers() {
    static const std::vector<Maker> list = {
        {"a.zip", {"zip", "-q", "-r", "-y", "../a.zip", "."}},
        // Streamed (every entry with a data descriptor) and with 64-bit
        // extra fields: the records an edit must change beyond the offset.
        {"streamed.zip", {"sh", "-c", "zip -q -r -y - . > ../streamed.zip"}},
        {"zip64.zip", {"zip", "-q", "-r", "-y", "-fz", "../zip64.zip", "."}},
        {"a.7z", {"7z", "a", "-bd", "-snl", "../a.7z", "."}},
        {"a.tar.gz", {"bsdtar", "-czf", "../a.tar.gz", "."}},
    };
    return list;
}

// Every kind of edit of archives that zip, 7z and bsdtar made: the archivers
// still test the result, the tree extracted from it is the old tree with
// exactly that change, untouched entries keep mode, owner, time and link,
// and the archive keeps its own mode.
TEST_F(ArchiveEditTest, EditsOfForeignArchivesChangeOnlyWhatTheyEdit) {
    make_tree("tree");
    write("added.txt", "added from outside\n");
    struct Edit {
        std::string name;
        std::function<JobKind(const std::string& a)> job;
        std::function<void(const std::string& expected)> expect;  // applied to the old tree
    };
    const std::vector<Edit> edits = {
        {"new file",
         [](const std::string& a) {
             return JobKind{NewArchiveFileJob{a + "/docs", "new.txt"}};
         },
         [](const std::string& t) { std::ofstream(t + "/docs/new.txt"); }},
        {"new folder",
         [](const std::string& a) {
             return JobKind{NewArchiveFolderJob{a, "Новая папка"}};
         },
         [](const std::string& t) { fs::create_directory(t + "/Новая папка"); }},
        {"rename",
         [](const std::string& a) {
             return JobKind{RenameInArchiveJob{a, a + "/docs", "papers"}};
         },
         [](const std::string& t) { fs::rename(t + "/docs", t + "/papers"); }},
        {"delete",
         [](const std::string& a) {
             return JobKind{DeleteFromArchiveJob{a, {a + "/docs/sub", a + "/top.txt"}}};
         },
         [](const std::string& t) {
             fs::remove_all(t + "/docs/sub");
             fs::remove(t + "/top.txt");
         }},
        {"move",
         [](const std::string& a) {
             return JobKind{MoveInArchiveJob{a, {a + "/docs/a.txt"}, a}};
         },
         [](const std::string& t) { fs::rename(t + "/docs/a.txt", t + "/a.txt"); }},
        {"add",
         [this](const std::string& a) {
             return JobKind{AddToArchiveJob{{path("added.txt")}, a + "/docs", false}};
         },
         [this](const std::string& t) { fs::copy_file(path("added.txt"), t + "/docs/added.txt"); }},
    };
    for (const Maker& m : makers()) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(m.archive + ": " + e.name);
            fs::remove_all(path("work"));
            mkdirs("work/tree");
            fs::copy(path("tree"), path("work/tree"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            tool(m.argv, "work/tree");
            const std::string archive = path("work/" + m.archive);
            ASSERT_EQ(::chmod(archive.c_str(), 0640), 0);
            const std::string keep_line = listing_line(archive, "keep.bin");
            const std::string link_line = listing_line(archive, "ln -> top.txt");

            auto outcome = run(e.job(archive));
            ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());

            EXPECT_EQ(run_tool({"7z", "t", "-bd", archive}, root), 0);
            mkdirs("work/old");
            mkdirs("work/new");
            tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-xf", archive, "-C", path("work/new")});
            fs::copy(path("work/tree"), path("work/old"),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            e.expect(path("work/old"));
            EXPECT_EQ(diff_trees("work/old", "work/new"), "");
            EXPECT_EQ(listing_line(archive, "keep.bin"), keep_line);
            EXPECT_EQ(listing_line(archive, "ln -> top.txt"), link_line);
            struct stat st {};
            ASSERT_EQ(::stat(archive.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    EXPECT_EQ(leftovers(), "");
}

// Saving an edited member: the new content is stored, also when its copy
// was made from an archive of another archiver, and the member becomes the
// last entry.
TEST_F(ArchiveEditTest, SavedMemberReplacesTheOldContent) {
    make_tree("tree");
    for (const Maker& m : makers()) {
        SCOPED_TRACE(m.archive);
        tool(m.argv, "tree");
        const std::string archive = path(m.archive);
        write("copy.txt", "edited elsewhere\n");
        auto outcome = run(SaveArchiveMemberJob{archive + "/docs/a.txt", path("copy.txt"), sha256_of("first file\n"),
                                                sha256_of("edited elsewhere\n")});
        ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
        std::string content;
        ASSERT_EQ(run_tool({"bsdtar", "-xOf", archive, "*docs/a.txt"}, root, &content), 0);
        EXPECT_EQ(content, "edited elsewhere\n");
        std::string names;
        ASSERT_EQ(run_tool({"bsdtar", "-tf", archive}, root, &names), 0);
        // The 7z writer orders entries its own way.
        if (m.archive != "a.7z") {
            EXPECT_TRUE(names.ends_with("docs/a.txt\n")) << names;
        }

        // The built-in editor's save of an empty text.
        auto saved = archive_save_member_bytes(archive + "/docs/a.txt", "edited elsewhere\n", "", CancelFlag());
        ASSERT_TRUE(saved.ok()) << test::english(saved.error());
        EXPECT_EQ(word(Language::English, *saved), "Saved changes to " + archive + "/docs/a.txt");
        content.clear();
        ASSERT_EQ(run_tool({"bsdtar", "-xOf", archive, "*docs/a.txt"}, root, &content), 0);
        EXPECT_EQ(content, "");
        fs::remove(archive);
    }
}

// Every refusal leaves the archive byte for byte as it was.
TEST_F(ArchiveEditTest, RefusedEditsLeaveTheArchiveUnchanged) {
    make_tree("tree");
    tool({"zip", "-q", "-r", "-y", "../a.zip", "."}, "tree");
    write("docs", "a file named like a folder");
    write("copy.txt", "changed again");
    const std::string a = path("a.zip");
    struct Case {
        JobKind job;
        std::string error;
    };
    const std::vector<Case> cases = {
        {NewArchiveFolderJob{a, "docs"}, "a.zip: An archive item named docs already exists"},
        {NewArchiveFileJob{a + "/top.txt", "x"}, "top.txt: An archive file occupies the parent path"},
        {RenameInArchiveJob{a, a + "/top.txt", "docs"}, "a.zip: An archive item named docs already exists"},
        {DeleteFromArchiveJob{a, {a + "/top.txt", a + "/gone.txt"}}, "a.zip: A selected archive item no longer exists"},
        {MoveInArchiveJob{a, {a + "/docs"}, a + "/docs/sub"},
         "a.zip: Choose another folder outside the selected items"},
        {MoveInArchiveJob{a, {a + "/docs/a.txt", a + "/docs/sub/a.txt"}, a},
         "a.zip: Selected items have conflicting names"},
        {AddToArchiveJob{{path("docs")}, a, true}, "a.zip: Archive file and folder names conflict"},
        {SaveArchiveMemberJob{a + "/docs/a.txt", path("copy.txt"), sha256_of("not what it holds"),
                              sha256_of("changed again")},
         "a.txt: The archived file has changed since you opened it."},
        {SaveArchiveMemberJob{a + "/docs/a.txt", path("copy.txt"), sha256_of("first file\n"), sha256_of("other")},
         "a.txt: The temporary copy changed again before saving"},
        {SaveArchiveMemberJob{a + "/docs", path("copy.txt"), sha256_of("first file\n"), sha256_of("changed again")},
         "docs: Archive member not found"},
    };
    const std::string before = sha_of_file("a.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto outcome = run(c.job);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(test::english(outcome.error()), c.error);
        EXPECT_EQ(sha_of_file("a.zip"), before);
    }
    // The folder that holds the archive cannot be added into it.
    auto outcome = run(AddToArchiveJob{{root}, a, false});
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(test::english(outcome.error()).find("The selection contains the destination archive"), std::string::npos);
    EXPECT_EQ(sha_of_file("a.zip"), before);
    EXPECT_EQ(leftovers(), "");
}

// An archive with an encrypted entry, a link or FIFO among the sources, a
// cancel half-way, another program changing the archive meanwhile, a full
// file system: the archive stays as it was, with no temporary file beside it.
TEST_F(ArchiveEditTest, FailuresHalfWayKeepTheArchiveAndLeaveNoTemporaryFile) {
    make_tree("tree");
    tool({"zip", "-q", "-r", "-y", "../a.zip", "."}, "tree");
    tool({"zip", "-q", "-P", "secret", "../locked.zip", "top.txt"}, "tree");
    mkdirs("src");
    write("src/big.bin", std::string(3 << 20, 'b'));
    mkdirs("special");
    ASSERT_EQ(::mkfifo(path("special/pipe").c_str(), 0644), 0);
    const std::string a = path("a.zip");
    const std::string before = sha_of_file("a.zip");

    auto locked = run(NewArchiveFileJob{path("locked.zip"), "x"});
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(test::english(locked.error()), "locked.zip: Cannot update encrypted archives");

    auto fifo = run(AddToArchiveJob{{path("special")}, a, false});
    ASSERT_FALSE(fifo.ok());
    EXPECT_NE(test::english(fifo.error()).find("Cannot archive a link or special file: "), std::string::npos);

    // The progress clock runs once per data chunk of the add: the third
    // reading cancels, or changes the archive's time as another program would.
    static std::function<void()> on_report;
    int reports = 0;
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "changed meanwhile");
        reports = 0;
        progress = JobProgress();
        const CancelFlag flag = progress.cancel;
        on_report = [&, flag, cancel] {
            if (++reports != 3) return;
            if (cancel) {
                flag.cancel();
            } else {
                struct timeval times[2] = {{1000, 0}, {1000, 0}};
                ::utimes(a.c_str(), times);
            }
        };
        progress.now = [] {
            on_report();
            return std::chrono::steady_clock::now();
        };
        auto outcome = job_worker_archive_edit(AddToArchiveJob{{path("src")}, a, false})(progress);
        ASSERT_FALSE(outcome.ok());
        if (cancel) {
            EXPECT_TRUE(outcome.error().is_cancelled());
        } else {
            EXPECT_EQ(test::english(outcome.error()), "a.zip: Archive changed during update");
        }
        EXPECT_EQ(sha_of_file("a.zip"), before);
    }
    EXPECT_EQ(leftovers(), "");

    // A small file system that fills up during the rewrite.
    const std::string small = path("small");
    mkdirs("small");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    fs::copy_file(a, small + "/a.zip");
    {
        std::ofstream filler(small + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) filler << block;
    }
    auto full = run(NewArchiveFileJob{small + "/a.zip", "more.txt"});
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(sha_of_file("small/a.zip"), before);
    EXPECT_EQ(leftovers(), "");
}

}  // namespace

// ZIP edits copy the entries they do not change as they are stored: the
// method, compressed size and CRC of every other entry stay as the old
// archive had them (stored and best-compressed alike), data descriptors are
// folded into the headers, and archives of more than 65,535 entries keep
// their 64-bit end record. The archivers still test every result.
TEST_F(ArchiveEditTest, ZipEditsCopyUnchangedEntriesAsStored) {
    write("info.py",
          "import sys, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "assert z.testzip() is None\n"
          "for i in z.infolist():\n"
          "    print(i.filename, i.compress_type, i.compress_size, i.CRC)\n");
    const auto info = [&](const std::string& archive) {
        std::string out;
        EXPECT_EQ(run_tool({"python3", "info.py", archive}, root, &out), 0) << archive;
        return out;
    };
    make_tree("tree");
    tool({"zip", "-q", "-r", "-9", "../mixed.zip", "docs", "keep.bin"}, "tree");
    tool({"zip", "-q", "-0", "../mixed.zip", "top.txt"}, "tree");
    std::string streamed;
    ASSERT_EQ(run_tool({"zip", "-q", "-r", "-", "."}, path("tree"), &streamed), 0);
    write("streamed.zip", streamed);

    for (const std::string name : {"mixed.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        const std::string archive = path(name);
        std::string before = info(archive);
        auto outcome = run(RenameInArchiveJob{archive, archive + "/top.txt", "renamed.txt"});
        ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
        EXPECT_EQ(run_tool({"unzip", "-tq", archive}, root), 0);
        EXPECT_EQ(run_tool({"7z", "t", "-bd", archive}, root), 0);
        const std::size_t at = before.find("top.txt ");
        ASSERT_NE(at, std::string::npos) << before;
        before.replace(at, 7, "renamed.txt");
        EXPECT_EQ(info(archive), before);
    }

    write("many.py",
          "import sys, zipfile\n"
          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    for i in range(70000):\n"
          "        z.writestr('d%d/f%d.txt' % (i // 1000, i), 'file %d\\n' % i)\n");
    tool({"python3", "many.py", "many.zip"});
    const std::string many = path("many.zip");
    auto added = run(AddToArchiveJob{{path("tree/top.txt")}, many + "/d3", false});
    ASSERT_TRUE(added.ok()) << test::english(added.error());
    EXPECT_EQ(test::english(*added), "Copied 1 file(s) into archive, skipped 0");
    EXPECT_EQ(run_tool({"unzip", "-tq", many}, root), 0);
    std::string listed = info(many);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 70001);
    EXPECT_TRUE(listed.ends_with(")\n") || listed.find("\nd3/top.txt 8 ") != std::string::npos);
    EXPECT_EQ(leftovers(), "");
}

// A tar.gz whose compressed data is damaged is refused for viewing and for
// every edit, and is left byte for byte as it was: an edit never writes the
// damage into a fresh, valid gzip stream.
TEST_F(ArchiveEditTest, DamagedTarGzIsRefusedForViewingAndEveryEdit) {
    make_tree("tree");
    tool({"bsdtar", "-czf", "../a.tar.gz", "."}, "tree");
    std::string bytes = read("a.tar.gz");
    // A bit in the middle of the compressed data: gzip's CRC-32 no longer fits.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    write("a.tar.gz", bytes);
    ASSERT_NE(run_tool({"gzip", "-t", "a.tar.gz"}, root), 0);
    const std::string a = path("a.tar.gz");
    write("copy.txt", "new content");
    const std::vector<JobKind> edits = {
        RenameInArchiveJob{a, a + "/top.txt", "renamed.txt"},
        DeleteFromArchiveJob{a, {a + "/top.txt"}},
        NewArchiveFolderJob{a, "new"},
        MoveInArchiveJob{a, {a + "/top.txt"}, a + "/docs"},
        AddToArchiveJob{{path("copy.txt")}, a, false},
        SaveArchiveMemberJob{a + "/top.txt", path("copy.txt"), sha256_of("top\n"), sha256_of("new content")},
    };
    for (const JobKind& edit : edits) {
        auto outcome = run(edit);
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(test::english(outcome.error()).find("archive is corrupted"), std::string::npos) << test::english(outcome.error());
        EXPECT_EQ(read("a.tar.gz"), bytes);
    }
    auto viewed = archive_read_member(a + "/keep.bin", 1 << 20, false, CancelFlag());
    ASSERT_FALSE(viewed.ok());
    EXPECT_NE(test::english(viewed.error()).find("archive is corrupted"), std::string::npos) << test::english(viewed.error());
    EXPECT_EQ(leftovers(), "");
}

namespace {

// The packed streams of a 7z archive, as its header places them.
std::vector<std::string> packed_streams(const std::string& archive) {
    auto file = platform::RandomReadFile::open(archive).value();
    auto header = sevenz_read_header(sevenz_source_of(file));
    if (!header) return {"(unreadable: " + test::english(header.error()) + ")"};
    std::vector<std::string> out;
    std::uint64_t at = kSevenZipSignatureHeaderSize + header->pack_pos;
    for (std::uint64_t size : header->pack_sizes) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        auto got = file.read_at(at, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        if (!got || *got != bytes.size()) return {"(short)"};
        out.push_back(std::move(bytes));
        at += size;
    }
    return out;
}

}  // namespace

// Renames, and deletes of members that fill whole blocks, copy the packed
// data of a 7z as stored (no byte of it changes, only the header) for
// archives 7z made with packed or plain headers and for our own Pack's; a
// delete from our Pack's one solid block packs the rest again. Every result
// passes 7z's test and extracts to the edited tree.
TEST_F(ArchiveEditTest, SevenZipRenameAndBlockDeleteCopyPackedDataAsStored) {
    mkdirs("tree/docs/sub");
    write("tree/docs/a.txt", "first file\n");
    write("tree/docs/sub/Привет 你好 😀.txt", std::string(5000, 'x'));
    std::string random(70000, '\0');
    std::mt19937 gen(5);
    for (char& c : random) c = static_cast<char>(gen());
    write("tree/keep.bin", random);
    write("tree/top.txt", "top\n");
    write("tree/empty", "");
    mkdirs("tree/void");
    struct Maker {
        std::string name;
        std::vector<std::string> argv;  // run in the tree; nothing for our Pack
    };
    const std::vector<Maker> archivers = {
        {"one block per file", {"7z", "a", "-bd", "-ms=off", "../w.7z", "."}},
        {"plain header", {"7z", "a", "-bd", "-ms=off", "-mhc=off", "../w.7z", "."}},
        {"LZMA, BCJ", {"7z", "a", "-bd", "-ms=off", "-m0=BCJ", "-m1=LZMA", "../w.7z", "."}},
        {"our Pack", {}},
    };
    struct Edit {
        std::string name;
        std::function<JobKind(const std::string& a)> job;
        std::function<void(const std::string& t)> expect;
        std::size_t dropped;  // blocks the edit removes; SIZE_MAX for all
    };
    const std::vector<Edit> edits = {
        {"rename folder",
         [](const std::string& a) {
             return JobKind{RenameInArchiveJob{a, a + "/docs", "бумаги 文件 📄"}};
         },
         [](const std::string& t) { fs::rename(t + "/docs", t + "/бумаги 文件 📄"); }, 0},
        {"delete whole blocks",
         [](const std::string& a) {
             return JobKind{DeleteFromArchiveJob{a, {a + "/keep.bin", a + "/empty", a + "/docs/sub"}}};
         },
         [](const std::string& t) {
             fs::remove(t + "/keep.bin");
             fs::remove(t + "/empty");
             fs::remove_all(t + "/docs/sub");
         },
         2},
        {"delete everything",
         [](const std::string& a) {
             return JobKind{DeleteFromArchiveJob{
                 a, {a + "/docs", a + "/keep.bin", a + "/top.txt", a + "/empty", a + "/void"}}};
         },
         [](const std::string& t) {
             for (const auto& item : fs::directory_iterator(t)) fs::remove_all(item.path());
         },
         SIZE_MAX},
    };
    for (const Maker& m : archivers) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(m.name + ": " + e.name);
            fs::remove_all(path("w.7z"));
            fs::remove_all(path("old"));
            fs::remove_all(path("new"));
            if (m.argv.empty()) {
                progress = JobProgress();
                auto packed = job_worker_pack(PackJob{{path("tree/docs"), path("tree/keep.bin"), path("tree/top.txt"),
                                                       path("tree/empty"), path("tree/void")},
                                                      path("w.7z"), ArchiveFormat::SevenZip})(progress);
                ASSERT_TRUE(packed.ok()) << test::english(packed.error());
            } else {
                tool(m.argv, "tree");
            }
            const std::string archive = path("w.7z");
            const std::vector<std::string> before = packed_streams(archive);
            auto outcome = run(e.job(archive));
            ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
            EXPECT_EQ(run_tool({"7z", "t", "-bd", archive}, root), 0);
            const std::vector<std::string> after = packed_streams(archive);
            if (e.dropped == 0) {
                EXPECT_TRUE(after == before) << "packed data changed";
            } else if (e.dropped == SIZE_MAX) {
                EXPECT_TRUE(after.empty());
                EXPECT_EQ(fs::file_size(archive), kSevenZipSignatureHeaderSize);
            } else if (!m.argv.empty()) {
                EXPECT_EQ(after.size() + e.dropped, before.size());
                for (const std::string& stream : after) {
                    EXPECT_NE(std::find(before.begin(), before.end(), stream), before.end()) << "packed again";
                }
            }
            mkdirs("new");
            tool({"7z", "x", "-bd", "-onew", archive});
            fs::copy(path("tree"), path("old"), fs::copy_options::recursive);
            e.expect(path("old"));
            EXPECT_EQ(diff_trees("old", "new"), "");
        }
    }
    EXPECT_EQ(leftovers(), "");
}

// A 7z whose packed data or header is damaged is refused for a rename that
// would copy the data as stored, and stays byte for byte as it was.
TEST_F(ArchiveEditTest, DamagedSevenZipIsRefusedForRawEdits) {
    write("tree/a.txt", std::string(20000, 'a') + "end\n");
    write("tree/b.txt", "bee\n");
    tool({"7z", "a", "-bd", "-ms=off", "../good.7z", "."}, "tree");
    const std::string good = read("good.7z");
    struct Damage {
        std::string name;
        std::size_t at;
    };
    const std::vector<Damage> damages = {
        {"packed data", 40},
        {"header", good.size() - 10},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string bad = good;
        bad[d.at] = static_cast<char>(bad[d.at] ^ 0x10);
        write("bad.7z", bad);
        const std::string archive = path("bad.7z");
        auto outcome = run(RenameInArchiveJob{archive, archive + "/b.txt", "c.txt"});
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(read("bad.7z"), bad);
    }
    EXPECT_EQ(leftovers(), "");
}

// The header reader meets hostile bytes before any edit: every byte of a
// packed and of a plain header, flipped in turn, reads as damage or as some
// header, never as a crash or an allocation the file does not back.
TEST_F(ArchiveEditTest, SevenZipHeaderReaderSurvivesEveryFlippedByte) {
    mkdirs("tree/d");
    write("tree/d/a.txt", "alpha\n");
    write("tree/b.txt", std::string(3000, 'b'));
    write("tree/c", "");
    tool({"7z", "a", "-bd", "-ms=off", "../packed.7z", "."}, "tree");
    tool({"7z", "a", "-bd", "-ms=off", "-mhc=off", "../plain.7z", "."}, "tree");
    for (const char* name : {"packed.7z", "plain.7z"}) {
        SCOPED_TRACE(name);
        const std::string good = read(name);
        for (std::size_t at = 0; at < good.size(); ++at) {
            // The packed file data is the library's to check; the header and
            // the signature header are ours.
            if (at >= 32 && at + 200 < good.size()) continue;
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                std::string bad = good;
                bad[at] = static_cast<char>(bad[at] ^ mask);
                const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
                const SevenZipSource source{
                    [bytes](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<std::size_t> {
                        if (offset >= bytes.size()) return std::size_t{0};
                        const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - offset);
                        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
                        return n;
                    },
                    bad.size()};
                auto header = sevenz_read_header(source);
                if (header) {
                    EXPECT_LE(header->files.size(), bad.size());
                }
            }
        }
    }
}
