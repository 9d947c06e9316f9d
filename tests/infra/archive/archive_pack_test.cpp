#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_workers.hpp"
#include "infra/archive/sevenz_writer.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_writer.hpp"
#include "platform/fd_io.hpp"
#include "platform/random_read.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;
namespace fs = std::filesystem;

namespace {

class PackTest : public ArchiveTest {
protected:
    JobOutcome pack(std::vector<std::string> sources, std::string_view target, ArchiveFormat format) {
        progress = JobProgress();
        progress.byte_progress = true;
        for (auto& s : sources) s = path(s);
        return job_worker_pack(PackJob{sources, path(target), format})(progress);
    }
    // Temporary files the writers may have left anywhere below the test folder.
    std::string leftovers() {
        std::string out;
        run_tool({"find", root, "(", "-name", ".tmp*", "-o", "-name", ".*.varnwick-*.tmp", ")"}, "", &out);
        return out;
    }
    JobProgress progress;
};

// Each format packs a tree with Cyrillic and emoji names, an empty folder, an
// empty file and random data; the archivers' own tools test it and give back
// the same tree.
TEST_F(PackTest, EachFormatPassesTheArchiversOwnChecksAndExtractsToTheSameTree) {
    make_sample_tree(path("src"));
    struct Case {
        ArchiveFormat format;
        std::string name;
        std::vector<std::vector<std::string>> checks;
        std::vector<std::string> extract;  // into the folder "out"
    };
    const std::vector<Case> cases = {
        {ArchiveFormat::Zip,
         "t.zip",
         {{"unzip", "-tq", "t.zip"}, {"7z", "t", "-bd", "t.zip"}},
         {"7z", "x", "-bd", "-oout", "t.zip"}},
        {ArchiveFormat::SevenZip, "t.7z", {{"7z", "t", "-bd", "t.7z"}}, {"7z", "x", "-bd", "-oout", "t.7z"}},
        {ArchiveFormat::TarGz,
         "t.tar.gz",
         {{"gzip", "-t", "t.tar.gz"}, {"bsdtar", "-tvf", "t.tar.gz"}, {"7z", "t", "-bd", "t.tar.gz"}},
         {"bsdtar", "-xf", "t.tar.gz", "-C", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = pack({"src"}, c.name, c.format);
        ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
        EXPECT_NE(test::english(*outcome).find(c.name), std::string::npos) << *outcome;
        for (const auto& check : c.checks) EXPECT_EQ(run_tool(check, root), 0) << check[0];
        fs::create_directories(path("out"));
        std::vector<std::string> argv = c.extract;
        argv.insert(argv.begin(), {"env", "LC_ALL=C.UTF-8"});
        tool(argv);
        EXPECT_EQ(diff_trees("src", "out/src"), "");
        fs::remove_all(path("out"));
        EXPECT_EQ(progress.done, progress.total);
    }
    // Every entry carries the UTF-8 flag (this zipinfo does not print it; 7z does).
    std::string info;
    ASSERT_EQ(run_tool({"7z", "l", "-slt", "t.zip"}, root, &info), 0);
    std::size_t entries = 0, flagged = 0;
    for (std::size_t at = 0; (at = info.find("\nPath = ", at)) != std::string::npos; ++at) ++entries;
    for (std::size_t at = 0; (at = info.find("Characteristics = UTF8", at)) != std::string::npos; ++at) ++flagged;
    EXPECT_GT(entries, 5u);
    EXPECT_EQ(flagged + 1, entries);  // the archive's own "Path = t.zip" line
    EXPECT_EQ(leftovers(), "");
}

TEST_F(PackTest, OwnZipWriterLayout) {
    // No entries: exactly the end record.
    {
        auto fd = platform::create_new_file(path("empty.zip"), 0644);
        ASSERT_TRUE(fd.ok());
        ZipWriter writer(std::move(*fd));
        ASSERT_TRUE(writer.finish().ok());
        const std::string bytes = read("empty.zip");
        EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }
    // Folder names get one trailing "/", backslashes become "/", an empty
    // file is an empty final Deflate block; the local headers were patched
    // with what the directory says.
    write("empty.txt", "");
    write("data.txt", std::string(100000, 'x'));
    {
        auto fd = platform::create_new_file(path("names.zip"), 0644);
        ASSERT_TRUE(fd.ok());
        ZipWriter writer(std::move(*fd));
        ASSERT_TRUE(writer.add_folder("docs", std::nullopt).ok());
        ASSERT_TRUE(writer.add_folder("keep/", std::nullopt).ok());
        ASSERT_TRUE(writer.add_folder("a\\b", std::nullopt).ok());
        for (auto [name, file] : {std::pair{"a\\b", "empty.txt"}, std::pair{"big", "data.txt"}}) {
            auto in = platform::open_regular_for_read(path(file), std::nullopt);
            ASSERT_TRUE(in.ok());
            ASSERT_TRUE(writer.add_file(name, in->get(), std::nullopt, {}).ok());
        }
        ASSERT_TRUE(writer.finish().ok());
    }
    auto file = platform::RandomReadFile::open(path("names.zip"));
    ASSERT_TRUE(file.ok());
    auto shared = std::make_shared<const platform::RandomReadFile>(std::move(*file));
    auto dir = zip_read_directory(shared);
    ASSERT_TRUE(dir.ok()) << test::english(dir.error());
    std::vector<std::string> names;
    for (const auto& e : dir->entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs/", "keep/", "a/b/", "a/b", "big"}));
    const ZipEntry& empty = dir->entries[3];
    EXPECT_EQ(empty.method, 8);
    EXPECT_EQ(empty.compressed_size, 2u);
    EXPECT_EQ(empty.uncompressed_size, 0u);
    EXPECT_EQ(empty.crc32, 0u);
    for (const ZipEntry& e : dir->entries) {
        std::array<std::uint8_t, 30> local{};
        ASSERT_TRUE(shared->read_at(e.header_offset, local).ok());
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(local[at] | local[at + 1] << 8 | local[at + 2] << 16 |
                                              local[at + 3] << 24);
        };
        EXPECT_EQ(u32(14), e.crc32) << e.name;
        EXPECT_EQ(u32(18), e.compressed_size) << e.name;
        EXPECT_EQ(u32(22), e.uncompressed_size) << e.name;
        EXPECT_EQ(local[6] | local[7] << 8, 0x0800) << e.name;
    }
    EXPECT_EQ(run_tool({"unzip", "-tq", "names.zip"}, root), 0);
}

// A link anywhere fails the whole pack; a target that exists is never
// replaced; nothing of a failed pack stays behind.
TEST_F(PackTest, RefusalsLeaveNothingBehind) {
    make_sample_tree(path("src"));
    fs::create_symlink("readme.txt", path("src/docs/link"));
    write("taken.zip", "old");
    make_sample_tree(path("plain"));
    struct Case {
        std::string source, target, error_part;
    };
    const std::vector<Case> cases = {
        {"src", "linked.zip", "Cannot archive a link: " + path("src/docs/link")},
        {"src", "linked.7z", "Cannot archive a link: " + path("src/docs/link")},
        {"plain", "taken.zip", "exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto outcome =
            pack({c.source}, c.target, c.target.ends_with("7z") ? ArchiveFormat::SevenZip : ArchiveFormat::Zip);
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(test::english(outcome.error()).find(c.error_part), std::string::npos) << test::english(outcome.error());
    }
    {
        auto outcome = pack({"src"}, "linked.tar.gz", ArchiveFormat::TarGz);
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(test::russian(outcome.error()).find("Нельзя упаковать ссылку: " + path("src/docs/link")), std::string::npos)
            << test::english(outcome.error());
    }
    EXPECT_FALSE(fs::exists(path("linked.zip")));
    EXPECT_FALSE(fs::exists(path("linked.tar.gz")));
    EXPECT_EQ(read("taken.zip"), "old");
    EXPECT_EQ(leftovers(), "");
}

// A FIFO would hang a reader: it is left out and counted. The archive being
// written inside the packed folder never packs itself.
TEST_F(PackTest, SpecialFilesAreCountedAndTheArchiveSkipsItself) {
    make_sample_tree(path("src"));
    ASSERT_EQ(::mkfifo(path("src/pipe").c_str(), 0644), 0);
    auto outcome = pack({"src"}, "src/self.tar.gz", ArchiveFormat::TarGz);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_NE(test::english(*outcome).find("special files skipped: 1"), std::string::npos) << *outcome;
    std::string listing;
    ASSERT_EQ(run_tool({"bsdtar", "-tf", "src/self.tar.gz"}, root, &listing), 0);
    EXPECT_EQ(listing.find("self.tar.gz"), std::string::npos);
    EXPECT_EQ(listing.find("pipe"), std::string::npos);
    EXPECT_NE(listing.find("src/readme.txt"), std::string::npos);
}

// Entries of one folder in byte order; sources in the order given, two of
// the same name both kept; a new archive gets 0666 less the umask.
TEST_F(PackTest, OrderOfEntriesAndModeOfTheNewArchive) {
    for (const char* n : {"b.txt", "A.txt", "a.txt"}) write(std::string("one/") + n, n);
    write("two/one", "second source named one");
    mkdirs("three/one");
    const mode_t old = ::umask(022);
    auto outcome = pack({"one", "two/one"}, "order.zip", ArchiveFormat::Zip);
    ::umask(old);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    std::string listing;
    ASSERT_EQ(run_tool({"zipinfo", "-1", "order.zip"}, root, &listing), 0);
    EXPECT_EQ(listing, "one/\none/A.txt\none/a.txt\none/b.txt\none\n");
    struct stat st {};
    ASSERT_EQ(::stat(path("order.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A cancel at any point leaves no archive and no temporary file.
TEST_F(PackTest, CancelHalfWayLeavesNothing) {
    mkdirs("big");
    {
        std::ofstream out(path("big/data.bin"), std::ios::binary);
        std::string block(1 << 20, '\0');
        std::mt19937 gen(7);
        for (int i = 0; i < 4; ++i) {
            for (char& c : block) c = static_cast<char>(gen());
            out << block;
        }
    }
    for (ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::SevenZip, ArchiveFormat::TarGz}) {
        progress = JobProgress();
        int reports = 0;
        const CancelFlag cancel = progress.cancel;
        progress.now = nullptr;
        // The progress clock runs once per chunk: cancel after a few.
        static thread_local std::function<void()> on_report;
        on_report = [&] {
            if (++reports == 3) cancel.cancel();
        };
        progress.now = [] {
            on_report();
            return std::chrono::steady_clock::now();
        };
        auto outcome = job_worker_pack(PackJob{{path("big")}, path("big.out"), format})(progress);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().is_cancelled()) << test::english(outcome.error());
        EXPECT_FALSE(fs::exists(path("big.out")));
    }
    EXPECT_EQ(leftovers(), "");
}

}  // namespace

namespace {

// Names in many scripts and names that are not UTF-8 at all, as a Linux file
// system holds them.
void make_named_tree(const std::string& folder) {
    fs::create_directories(folder + "/Папка 文件夹");
    fs::create_directories(folder + "/dir\xFF");
    for (const std::string name : {"Привет.txt", "日本語.txt", "🌳 tree.txt", "Ελληνικά.txt", "caf\xE9.txt",
                                   "Папка 文件夹/файл 😀.txt", "dir\xFF/inner.txt"}) {
        std::ofstream(folder + "/" + name, std::ios::binary) << "content of " << name;
    }
}

}  // namespace

// ZIP: UTF-8 names under the flag, other names as their bytes with the
// Unicode Path field; made by Unix with Unix modes, so that unzip on Linux
// extracts every name exactly. Every outside tool accepts the archive.
TEST_F(PackTest, ZipNamesOfEveryKindReadByEveryTool) {
    make_named_tree(path("src"));
    auto outcome = pack({"src"}, "t.zip", ArchiveFormat::Zip);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(run_tool({"unzip", "-tq", "t.zip"}, root), 0);
    EXPECT_EQ(run_tool({"7z", "t", "-bd", "t.zip"}, root), 0);
    std::string listed;
    EXPECT_EQ(run_tool({"bsdtar", "-tf", "t.zip"}, root, &listed), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 10) << listed;
    write("check.py",
          "import sys, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "assert z.testzip() is None\n"
          "print(len(z.namelist()))\n");
    std::string py;
    EXPECT_EQ(run_tool({"python3", "check.py", "t.zip"}, root, &py), 0);
    EXPECT_EQ(py, "10\n");

    fs::create_directories(path("uz"));
    tool({"env", "LC_ALL=C.UTF-8", "unzip", "-q", path("t.zip"), "-d", path("uz")});
    for (const std::string name : {"Привет.txt", "日本語.txt", "🌳 tree.txt", "Ελληνικά.txt", "Папка 文件夹/файл 😀.txt"}) {
        EXPECT_EQ(read("uz/src/" + name), read("src/" + name)) << name;
    }
    // The names that are not UTF-8 come out as shown (the Unicode Path field).
    EXPECT_EQ(read("uz/src/caf\uFFFD.txt"), read("src/caf\xE9.txt"));
    EXPECT_EQ(read("uz/src/dir\uFFFD/inner.txt"), read("src/dir\xFF/inner.txt"));

    auto file = platform::RandomReadFile::open(path("t.zip"));
    ASSERT_TRUE(file.ok());
    auto dir = zip_read_directory(std::make_shared<const platform::RandomReadFile>(std::move(*file)));
    ASSERT_TRUE(dir.ok()) << test::english(dir.error());
    std::size_t raw_names = 0;
    for (const ZipEntry& e : dir->entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.made_by >> 8, 3);
        EXPECT_EQ(e.external_attributes >> 16, e.is_dir ? 040755u : 0100644u);
        const bool utf8 = e.raw_name == e.name;
        EXPECT_EQ((e.flags & 0x800) != 0, utf8);
        if (!utf8) ++raw_names;
    }
    EXPECT_EQ(raw_names, 3u);  // the folder, its file and café
}

// tar keeps names that are not UTF-8 as their bytes; 7z cannot, and leaves
// those items out by name while packing the rest.
TEST_F(PackTest, TarAndSevenZipNamesOfEveryKind) {
    make_named_tree(path("src"));
    auto tar = pack({"src"}, "t.tar.gz", ArchiveFormat::TarGz);
    ASSERT_TRUE(tar.ok()) << test::english(tar.error());
    EXPECT_EQ(run_tool({"gzip", "-t", "t.tar.gz"}, root), 0);
    EXPECT_EQ(run_tool({"7z", "t", "-bd", "t.tar.gz"}, root), 0);
    fs::create_directories(path("out"));
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-xf", "t.tar.gz", "-C", "out"});
    EXPECT_EQ(diff_trees("src", "out/src"), "");
    fs::remove_all(path("out"));

    auto seven = pack({"src"}, "t.7z", ArchiveFormat::SevenZip);
    ASSERT_TRUE(seven.ok()) << test::english(seven.error());
    EXPECT_NE(
        test::english(*seven).find(", left out (name not in UTF-8, which 7z needs): src/caf\uFFFD.txt, src/dir\uFFFD"),
        std::string::npos)
        << *seven;
    EXPECT_EQ(run_tool({"7z", "t", "-bd", "t.7z"}, root), 0);
    fs::create_directories(path("out"));
    tool({"env", "LC_ALL=C.UTF-8", "7z", "x", "-bd", "-oout", "t.7z"});
    fs::remove_all(path("src/dir\xFF"));
    fs::remove(path("src/caf\xE9.txt"));
    EXPECT_EQ(diff_trees("src", "out/src"), "");
}

// More entries than our ZIP writer can hold are refused from the measured
// count, before a byte is written: the link among them, which the walk would
// fail on, is never reached.
TEST_F(PackTest, TooManyZipEntriesAreRefusedBeforeWriting) {
    mkdirs("many");
    for (int i = 0; i < 65534; ++i) {
        std::ofstream(path("many/f" + std::to_string(i)));
    }
    ASSERT_EQ(symlink("f0", path("many/link").c_str()), 0);
    auto out = pack({"many"}, "many.zip", ArchiveFormat::Zip);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(test::english(out.error()), "many.zip: too many files for ZIP (more than 65535)");
    EXPECT_FALSE(fs::exists(path("many.zip")));
    EXPECT_EQ(leftovers(), "");
}

// 7z packing: compressible data goes into LZMA2, large data that does not
// compress is stored, and 7z's own test, listing and extraction agree with
// the tree.
TEST_F(PackTest, SevenZipPacksWithLzma2AndStoresIncompressibleFiles) {
    mkdirs("src/пусто 空");
    std::string text;
    for (int i = 0; text.size() < 5u << 20; ++i) text += "строка " + std::to_string(i * 7919 % 100003) + " of the log\n";
    write("src/журнал 📜.log", text);
    std::string random(3u << 20, '\0');
    std::mt19937 gen(11);
    for (char& c : random) c = static_cast<char>(gen());
    write("src/фото.jpg", random);
    write("src/small.txt", "small\n");
    write("src/empty", "");
    auto outcome = pack({"src"}, "t.7z", ArchiveFormat::SevenZip);
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(run_tool({"7z", "t", "-bd", "t.7z"}, root), 0);
    std::string listing;
    ASSERT_EQ(run_tool({"7z", "l", "-slt", "-bd", "t.7z"}, root, &listing), 0);
    const auto method_of = [&](const std::string& name) {
        const std::size_t at = listing.find("Path = src/" + name + "\n");
        if (at == std::string::npos) return std::string("(missing)");
        const std::size_t m = listing.find("Method = ", at);
        const std::size_t next = listing.find("\nPath = ", at + 1);
        if (m == std::string::npos || (next != std::string::npos && m > next)) return std::string("(none)");
        return listing.substr(m + 9, listing.find('\n', m) - m - 9);
    };
    EXPECT_TRUE(method_of("журнал 📜.log").starts_with("LZMA2")) << method_of("журнал 📜.log");
    EXPECT_TRUE(method_of("small.txt").starts_with("LZMA2")) << method_of("small.txt");
    EXPECT_EQ(method_of("фото.jpg"), "Copy");
    EXPECT_LT(fs::file_size(path("t.7z")), 3u * 1024 * 1024 + text.size() / 5);
    tool({"7z", "x", "-bd", "-oout", "t.7z"});
    EXPECT_EQ(diff_trees("src", "out/src"), "");
    EXPECT_EQ(leftovers(), "");
}

// Data spanning many blocks packed on different threads joins into one
// LZMA2 stream per block of the archive, also around a stored file between
// two packed runs: 7z tests it and gives back every byte.
TEST_F(PackTest, SevenZipBlocksPackedOnSeveralThreadsJoinIntoOneStream) {
    std::string text;
    for (int i = 0; text.size() < 9u << 20; ++i) text += "line " + std::to_string(i * 7919 % 1000003) + "\n";
    std::string random(2u << 20, '\0');
    std::mt19937 gen(13);
    for (char& c : random) c = static_cast<char>(gen());
    write("src/a.txt", text);
    write("src/b.bin", random);
    write("src/c.txt", text.substr(0, 3u << 20));
    auto out = platform::create_new_file(path("t.7z"), 0644);
    ASSERT_TRUE(out.ok()) << test::english(out.error());
    // Level 1: a 1 MiB dictionary and 2 MiB blocks, so the text is cut many times.
    SevenZipWriter writer(std::move(*out), 1, 3);
    for (const char* name : {"a.txt", "b.bin", "c.txt"}) {
        auto source = platform::open_regular_for_read(path(std::string("src/") + name), std::nullopt);
        ASSERT_TRUE(source.ok());
        ASSERT_TRUE(writer.add_file(name, source->get(), std::nullopt, {}).ok());
    }
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(run_tool({"7z", "t", "-bd", "t.7z"}, root), 0);
    tool({"7z", "x", "-bd", "-oout", "t.7z"});
    EXPECT_EQ(diff_trees("src", "out"), "");
}
