/*
 * Checks how ZIP archives are listed and how their members are read, on archives made by zip and
 * 7z and on bytes patched by hand. The patched cases build a small archive with zip_bytes,
 * overwrite little-endian fields at the fixed offsets of the ZIP records, then open the result.
 * Opening gives a directory, and a member is read by its index in that directory, so a test can
 * tell damage that stops the listing from damage that shows only when the data is read. DOS time
 * conversion is tested apart from this under a fixed time zone, and huge directory claims are read
 * in a child process whose memory use is measured.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_member_stream.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

class ZipReader : public ArchiveTest {
protected:
    Result<ZipDirectory> open_zip(std::string_view rel) {
        auto file = platform::RandomReadFile::open(path(rel));
        if (!file) return std::move(file).take_error();
        // The directory gets shared ownership of the file: members are opened later from the
        // ZipDirectory alone, after the local handle here is gone.
        return zip_read_directory(std::make_shared<const platform::RandomReadFile>(std::move(*file)));
    }
    // The same file name serves each call, so finish with one directory before opening the next.
    Result<ZipDirectory> open_bytes(std::string_view bytes) {
        write("t.zip", bytes);
        return open_zip("t.zip");
    }
    // Reads a member to its end. A failure on opening and one halfway through the data come back
    // the same way, and the bytes gathered before a failure are dropped.
    static Result<std::string> read_member(const ZipDirectory& dir, std::size_t index) {
        auto stream = zip_open_member(dir, index);
        if (!stream) return std::move(stream).take_error();
        std::string out;
        std::vector<std::uint8_t> buf(100000);
        for (;;) {
            auto got = stream->read(buf);
            if (!got) return std::move(got).take_error();
            // A read of zero bytes is the end of the member; a short read is not, so the loop goes
            // on after one.
            if (*got == 0) return out;
            out.append(reinterpret_cast<const char*>(buf.data()), *got);
        }
    }
    // Every file of the directory, read and written below `out` by name.
    void unpack(const ZipDirectory& dir, const std::string& out) {
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const ZipEntry& e = dir.entries[i];
            if (e.is_dir) {
                // Folder entries are created as well, so that empty folders are there when the
                // trees are compared.
                mkdirs(out + "/" + e.name);
                continue;
            }
            auto data = read_member(dir, i);
            // A fatal assertion leaves only this helper; the calling test goes on to its own
            // comparison.
            ASSERT_TRUE(data.ok()) << e.name << ": " << test::english(data.error());
            write(out + "/" + e.name, *data);
        }
    }
};

// Archives from outside tools list every file and read byte for byte what
// was packed, whatever the compression and the way the tool wrote them.
TEST_F(ZipReader, ForeignArchivesReadBackIdentical) {
    make_sample_tree(path("src"));
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"stored", {"zip", "-q", "-r", "-0", "../stored.zip", "."}},
        {"best", {"zip", "-q", "-r", "-9", "../best.zip", "."}},
        {"forced zip64", {"zip", "-q", "-r", "-fz", "../z64.zip", "."}},
        {"7z writer", {"7z", "a", "-tzip", "-bd", "../sevenz.zip", "."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tools run inside src, so the names in the archive are relative to it and the "../"
        // output lands beside it, outside the tree being packed.
        tool(c.argv, "src");
    }
    // Streamed: sizes and CRCs follow the data in descriptors.
    std::string streamed;
    // Writing to a pipe, zip cannot go back to fill in the local headers. The output is captured
    // and saved as a file afterwards.
    ASSERT_EQ(run_tool({"zip", "-q", "-r", "-", "."}, path("src"), &streamed), 0);
    write("streamed.zip", streamed);
    for (std::string name : {"stored", "best", "z64", "sevenz", "streamed"}) {
        SCOPED_TRACE(name);
        auto dir = open_zip(name + ".zip");
        ASSERT_TRUE(dir.ok()) << test::english(dir.error());
        // Each archive gets its own output folder, so a file missing from one cannot be covered by
        // a file left from another.
        unpack(*dir, "out-" + name);
        EXPECT_EQ(diff_trees("src", "out-" + name), "");
    }
}

TEST_F(ZipReader, ManyEntriesNeedTheZip64EndRecord) {
    // More entries than the 16-bit count holds: the classic record is
    // marked and the 64-bit record gives the directory.
    mkdirs("many");
    // The 16-bit count ends at 65535, so 65600 entries exceed it by 65.
    const int kFiles = 65600;
    {
        std::string list;
        for (int i = 0; i < kFiles; ++i) list += "f" + std::to_string(i) + "\n";
        write("list.txt", list);
    }
    // The names go through a list file because so many would not suit one command line: xargs
    // splits them for touch, and zip -@ reads them from standard input.
    tool({"sh", "-c", "cd many && xargs touch < ../list.txt && zip -q -0 ../many.zip -@ < ../list.txt"});
    auto dir = open_zip("many.zip");
    ASSERT_TRUE(dir.ok()) << test::english(dir.error());
    ASSERT_EQ(dir->entries.size(), static_cast<std::size_t>(kFiles));
    // The last name, f65599, shows that the listing reached the end and kept the order in which
    // the names were given.
    EXPECT_EQ(dir->entries.back().name, "f" + std::to_string(kFiles - 1));
    EXPECT_TRUE(read_member(*dir, kFiles - 1).ok());
}

TEST_F(ZipReader, DirectoryShapes) {
    // This archive is 109 bytes: a local header of 30 + 5 name bytes, 1 data byte, a directory
    // record of 46 + 5, and an end record of 22. The patches below count back from its end.
    const std::string one = zip_bytes({{.name = "a.txt", .data = "A"}});
    const std::string eocd_only = zip_bytes({});
    // The end record's signature also occurs inside the comment: the
    // occurrence nearest the end is the record, so the listing is empty.
    const std::string sig_in_comment =
        zip_bytes({{.name = "a.txt", .data = "A"}}, std::string("x") + zip_bytes({}).substr(0, 22));
    std::string more_than_announced = zip_bytes({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}});
    more_than_announced[more_than_announced.size() - 12] = 1;  // total entries
    std::string trailing_record = one;
    {
        // A digital-signature record between the directory and the end record.
        const std::size_t eocd = trailing_record.size() - 22;
        // The length is given because the literal holds zero bytes, at which a plain C string
        // would end.
        std::string sig("PK\x05\x05\x00\x00", 6);
        trailing_record.insert(eocd, sig + std::string(40, '\0'));
        // The inserted record is 6 + 40 = 46 bytes, so the end record now starts at eocd + 46,
        // with the directory size 12 bytes into it. The casts to unsigned char keep a byte above
        // 0x7F from being sign-extended.
        auto cd_size = static_cast<std::uint32_t>(static_cast<unsigned char>(trailing_record[eocd + 46 + 12]) |
                                                  (static_cast<unsigned char>(trailing_record[eocd + 46 + 13]) << 8));
        // The foreign record has to count as part of the directory: 51 bytes become 97. The
        // directory offset stays, since the record was inserted behind the entries.
        cd_size += 46;
        trailing_record[eocd + 46 + 12] = static_cast<char>(cd_size & 0xFF);
        trailing_record[eocd + 46 + 13] = static_cast<char>(cd_size >> 8);
    }
    std::string beyond_end = one;
    // This is the highest byte of the 32-bit offset, which therefore becomes at least 0x7F000000,
    // almost 2 GiB, in a file of 109 bytes.
    beyond_end[beyond_end.size() - 3] = 0x7F;  // directory offset far past the file
    std::string name_overrun = one;
    {
        const std::size_t cd = name_overrun.size() - 22 - 46 - 5;
        // The name now claims 127 bytes, while the directory has only 5 left after the fixed part
        // of the record.
        name_overrun[cd + 28] = 0x7F;  // name length
    }
    std::string zip64_marked = one;
    // All four bytes of the directory offset become 0xFF, the value that sends a reader to the
    // ZIP64 records, and this archive has none.
    for (int i = 0; i < 4; ++i) zip64_marked[zip64_marked.size() - 6 + i] = '\xFF';

    struct Case {
        const char* what;
        std::string bytes;
        std::size_t entries;  // when readable
        const char* error;    // else
    };
    const std::vector<Case> cases = {
        {"end record only", eocd_only, 0, nullptr},
        {"signature in comment", sig_in_comment, 0, nullptr},
        {"more entries than announced", more_than_announced, 2, nullptr},
        {"foreign record after the entries", trailing_record, 1, nullptr},
        {"21 bytes", std::string(21, 'P'), 0, "this is not a ZIP archive"},
        {"no end record", std::string(5000, 'x'), 0, "this is not a ZIP archive"},
        {"directory beyond the end", beyond_end, 0, "archive is corrupted"},
        {"name running past the directory", name_overrun, 0, "archive is corrupted"},
        {"64-bit marker without its record", zip64_marked, 0,
         "ZIP64 archives (larger than 4 GB) are not supported yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = open_bytes(c.bytes);
        if (c.error) {
            ASSERT_FALSE(dir.ok());
            EXPECT_EQ(dir.error().kind, ErrorKind::InvalidData);
            EXPECT_EQ(test::english(dir.error()), c.error);
        } else {
            ASSERT_TRUE(dir.ok()) << test::english(dir.error());
            EXPECT_EQ(dir->entries.size(), c.entries);
        }
    }
}

TEST_F(ZipReader, NamesAndFolderFlags) {
    // The first name is flagged as UTF-8 but is not valid, so each bad byte is replaced. The next
    // two have no flag and are not valid UTF-8, so they are read as CP866, where 0xB3 is a
    // box-drawing character and becomes an underscore. Valid UTF-8 is accepted without the flag.
    // The attribute 0x10 marks a folder only if the entry has no data, and 0120777 in the upper 16
    // bits is the Unix mode of a symbolic link.
    auto dir = open_bytes(zip_bytes({
        {.name = "\xFF\xFEok", .utf8_flag = true},
        {.name = "\x8F\xE0\xA8\xA2\xA5\xE2"},
        {.name = "box\xB3"},
        {.name = "утф-8 без флага"},
        {.name = "photos\\"},
        {.name = "attr-folder", .external = 0x10},
        {.name = "attr-but-data", .data = "x", .external = 0x10},
        {.name = "link", .data = "/etc", .external = 0120777u << 16},
        {.name = "dos-link", .data = "/etc", .made_by = 0x0014, .external = 0120777u << 16},
    }));
    ASSERT_TRUE(dir.ok()) << test::english(dir.error());
    const auto& e = dir->entries;
    // Must stop the test on a wrong count, as the checks below index up to e[8].
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].name, "\uFFFD\uFFFDok");
    EXPECT_EQ(e[1].name, "Привет");
    EXPECT_EQ(e[2].name, "box_");
    EXPECT_EQ(e[3].name, "утф-8 без флага");
    EXPECT_TRUE(e[4].is_dir);
    EXPECT_TRUE(e[5].is_dir);
    EXPECT_FALSE(e[6].is_dir);
    EXPECT_TRUE(e[7].special);
    EXPECT_FALSE(e[8].special) << "only Unix archivers store file types";
}

TEST_F(ZipReader, MemberDataIsChecked) {
    const std::string text(5000, 't');
    std::string flipped = zip_bytes({{.name = "a.txt", .data = text, .deflate = true}});
    // The data starts after the 30-byte local header and the 5-byte name. A flipped bit may break
    // the Deflate stream itself or only the result, so the table asks for the error kind and
    // leaves the message open.
    flipped[30 + 5 + 3] ^= 0x01;  // a byte of the compressed data
    std::string stored_flip = zip_bytes({{.name = "a.txt", .data = text}});
    // Turns one 't' into 'T'. Stored data has no structure to break, so only the checksum can
    // notice.
    stored_flip[30 + 5 + 100] ^= 0x20;
    std::string truncated;
    {
        // The directory first, then the member whose data the file cuts off.
        const std::string full = zip_bytes({{.name = "a.txt", .data = text}});
        // The member takes 35 + 5000 bytes, and its directory record the next 46 + 5 = 51.
        std::string central = full.substr(35 + text.size(), 51);
        std::string end = full.substr(full.size() - 22);
        // The local header now stands behind the directory and the end record, at 51 + 22 = 73.
        // The old offset was 0, so setting its lowest byte is enough.
        central[42] = 51 + 22;
        for (int i = 16; i < 20; ++i) end[i] = 0;
        // The end record is followed by 35 + 1000 bytes, so it has to be found by searching back
        // from the end. Of the 5000 data bytes the directory promises, 1000 are there.
        truncated = central + end + full.substr(0, 35 + 1000);
    }
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"deflated byte flipped", flipped, nullptr},
        {"stored byte flipped", stored_flip, "checksum mismatch — archive is corrupted"},
        {"encrypted", zip_bytes({{.name = "s", .data = "x", .encrypted = true}}), "file is password-protected"},
        {"unknown method", zip_bytes({{.name = "s", .data = "x", .method = 12}}),
         "unsupported compression method (12)"},
        {"longer than stated", zip_bytes({{.name = "s", .data = text, .stated_size = 100}}),
         "checksum mismatch — archive is corrupted"},
        {"file ends inside the data", truncated, "checksum mismatch — archive is corrupted"},
        {"shorter than stated", zip_bytes({{.name = "s", .data = text, .stated_size = 9000}}),
         "checksum mismatch — archive is corrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = open_bytes(c.bytes);
        // The listing must succeed in each case, which puts the failure in opening or reading the
        // member.
        ASSERT_TRUE(dir.ok()) << test::english(dir.error());
        auto data = read_member(*dir, 0);
        ASSERT_FALSE(data.ok());
        if (c.error) {
            EXPECT_EQ(test::english(data.error()), c.error);
        }
        EXPECT_EQ(data.error().kind, ErrorKind::InvalidData);
    }
    // Local header with the wrong signature.
    std::string bad_local = zip_bytes({{.name = "s", .data = "x"}});
    bad_local[0] = 'X';
    auto dir = open_bytes(bad_local);
    // The directory still opens, as the local header is looked at only when the member is.
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(test::english(read_member(*dir, 0).error()), "archive is corrupted");
}

TEST_F(ZipReader, InflatingBeyondTheStatedSizeStopsThere) {
    // 64 MiB of zeros in about 64 KB of Deflate, claiming 64 KiB.
    ZipMember bomb{.name = "bomb.bin", .stated_size = 65536};
    std::string bytes = zip_bytes({bomb});
    const std::string stream = deflate_zeros(64ull << 20);
    // Put the bomb's stream in place of the empty data.
    std::string local = bytes.substr(0, 30 + bomb.name.size());
    // The method field is at offset 8 in the local header but at 10 in the directory record; 8
    // means Deflate in both.
    local[8] = 8;
    std::string central = bytes.substr(30 + bomb.name.size());
    central[10] = 8;
    const auto csize = static_cast<std::uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i) {
        // The compressed size must match the inserted stream in both headers, while the stated
        // size stays 65536, so that claim is the only false one.
        local[18 + i] = static_cast<char>(csize >> (8 * i));
        central[20 + i] = static_cast<char>(csize >> (8 * i));
    }
    std::string archive = local + stream + central;
    const auto cd_offset = static_cast<std::uint32_t>(local.size() + stream.size());
    // The inserted stream moved the directory, so its offset in the end record, 6 bytes before the
    // end, has to follow.
    for (int i = 0; i < 4; ++i) archive[archive.size() - 6 + i] = static_cast<char>(cd_offset >> (8 * i));
    auto dir = open_bytes(archive);
    ASSERT_TRUE(dir.ok()) << test::english(dir.error());
    auto stream_reader = zip_open_member(*dir, 0);
    ASSERT_TRUE(stream_reader.ok());
    // The buffer is 16 times the stated size, so the limit has to come from the stream and not
    // from the space offered to it.
    std::vector<std::uint8_t> buf(1 << 20);
    std::uint64_t total = 0;
    Error failure;
    for (;;) {
        auto got = stream_reader->read(buf);
        if (!got) {
            failure = got.error();
            break;
        }
        ASSERT_NE(*got, 0u) << "the bomb must not end cleanly";
        total += *got;
    }
    EXPECT_LE(total, 65536u);
    EXPECT_EQ(test::english(failure), "checksum mismatch — archive is corrupted");
}

// Sets the time zone of the whole process for one scope and restores it on leaving, also when an
// assertion ends the test early.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // The value is copied because setenv may invalidate the pointer from getenv. An empty
        // optional means that TZ was not set, which differs from an empty value.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// timegm takes the fields as UTC whatever TZ says, so expected values do not depend on the
// ZoneScope in force.
OptFileTime utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return file_time_from_unix(timegm(&tm));
}

// Seven bits of year since 1980, four of month, five of day: 1980-01-01 gives 1 << 5 | 1 = 0x0021.
// Nothing is range-checked, so that the table can build month 13.
std::uint16_t dos_date(int y, int m, int d) { return static_cast<std::uint16_t>((y - 1980) << 9 | m << 5 | d); }
// Seconds are stored in steps of two: 12:30:58 stores 29, and 12:30:59 would store the same.
std::uint16_t dos_time(int h, int m, int s) { return static_cast<std::uint16_t>(h << 11 | m << 5 | s / 2); }

TEST(ZipDosTime, WallClockInTheLocalZone) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        const char* what;
        std::uint16_t time, date;
        OptFileTime expected;
    };
    // 0xBFFF holds hour 23, minute 63 and second field 31, and a second field of 30 would mean
    // second 60. Berlin is one hour ahead of UTC in winter and two in summer, so midnight on
    // 1980-01-01 is 23:00 UTC the day before, and the earlier 02:30 of 2021-10-31 is 00:30 UTC.
    const std::vector<Case> cases = {
        {"all zero", 0, 0, std::nullopt},
        {"first day of 1980", 0, 0x0021, utc(1979, 12, 31, 23, 0, 0)},
        {"minute 63", 0xBFFF, 0x0021, std::nullopt},
        {"hour 24", dos_time(24, 0, 0), 0x0021, std::nullopt},
        {"second field 30", 30, 0x0021, std::nullopt},
        {"month 13", 0, dos_date(2000, 13, 1), std::nullopt},
        {"29 February of a leap year", dos_time(12, 0, 0), dos_date(2024, 2, 29), utc(2024, 2, 29, 11, 0, 0)},
        {"29 February of another year", 0, dos_date(2023, 2, 29), std::nullopt},
        {"summer time", dos_time(12, 30, 58), dos_date(2021, 7, 1), utc(2021, 7, 1, 10, 30, 58)},
        // 2021-03-28 02:30 does not exist in Berlin; 2021-10-31 02:30 occurs twice.
        {"skipped hour", dos_time(2, 30, 0), dos_date(2021, 3, 28), std::nullopt},
        {"repeated hour, earlier instant", dos_time(2, 30, 0), dos_date(2021, 10, 31), utc(2021, 10, 31, 0, 30, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zip_dos_datetime(c.time, c.date), c.expected);
    }
    // Back again: the year clamps, day and month stay.
    EXPECT_EQ(zip_dos_time_from(utc(2021, 7, 1, 10, 30, 59)),
              std::make_pair(dos_time(12, 30, 58), dos_date(2021, 7, 1)));
    // The 7-bit year field spans 1980 to 2107. The instants lie near noon, so the local day equals
    // the UTC day.
    EXPECT_EQ(zip_dos_time_from(utc(1975, 6, 15, 11, 0, 0)).second, dos_date(1980, 6, 15));
    EXPECT_EQ(zip_dos_time_from(utc(2200, 6, 15, 11, 0, 0)).second, dos_date(2107, 6, 15));
}

}  // namespace

namespace {

// Appends the lowest bytes of v, least significant first: 0x06054b50 in 4 bytes becomes 'P', 'K',
// 5, 6.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A sparse file of `size` bytes (a few kilobytes on disk) that ends in `tail`.
void sparse_with_tail(const std::string& file, std::uint64_t size, const std::string& tail) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// The second field of statm is the resident size in pages; with 4096-byte pages, 1000 pages give
// 4000 KiB.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

// A directory size or offset is the file's claim, not a reason to allocate:
// sparse files whose end records claim a 4 GiB and (ZIP64) a 12 GiB directory
// are read in bounded pieces and refused, in a child whose peak memory stays
// small; a set cancel flag stops the read.
TEST_F(ZipReader, HugeDirectoryClaimsAreReadInBoundedPieces) {
    constexpr std::uint64_t kGiB = 1ull << 30;
    std::string classic;  // 1 entry, a 4 GiB directory at offset 4096
    put_le(classic, 0x06054b50, 4);
    put_le(classic, 0, 4);
    put_le(classic, 1, 2);
    put_le(classic, 1, 2);
    // Just below 4 GiB and not 0xFFFFFFFF, which would mark the field as ZIP64. Starting at 4096,
    // the claimed directory ends before the end record, so a bounds check alone cannot refuse it;
    // its zeros hold no entry signature.
    put_le(classic, 0xFFFF0000u, 4);
    put_le(classic, 4096, 4);
    put_le(classic, 0, 2);
    sparse_with_tail(path("claim4g.zip"), 4 * kGiB + 8192, classic);

    const std::uint64_t size64 = 12 * kGiB + 8192;
    std::string zip64;
    // The tail is a 56-byte ZIP64 end record, its 20-byte locator and the 22-byte classic record.
    // The locator has to point at the first of them.
    const std::uint64_t record_at = size64 - 22 - 20 - 56;
    put_le(zip64, 0x06064b50, 4);
    // The record states its own size without the first 12 bytes: 56 - 12 = 44.
    put_le(zip64, 44, 8);
    put_le(zip64, 45, 2);
    put_le(zip64, 45, 2);
    put_le(zip64, 0, 8);
    put_le(zip64, 1, 8);
    put_le(zip64, 1, 8);
    put_le(zip64, 12 * kGiB, 8);
    put_le(zip64, 4096, 8);
    put_le(zip64, 0x07064b50, 4);
    put_le(zip64, 0, 4);
    put_le(zip64, record_at, 8);
    put_le(zip64, 1, 4);
    put_le(zip64, 0x06054b50, 4);
    put_le(zip64, 0, 4);
    put_le(zip64, 0xFFFF, 2);
    put_le(zip64, 0xFFFF, 2);
    put_le(zip64, 0xFFFFFFFFu, 4);
    put_le(zip64, 0xFFFFFFFFu, 4);
    put_le(zip64, 0, 2);
    sparse_with_tail(path("claim12g.zip"), size64, zip64);

    for (const char* name : {"claim4g.zip", "claim12g.zip"}) {
        SCOPED_TRACE(name);
        // The child starts with the pages of its parent, so this amount is taken off its peak.
        const long before = resident_kib();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto dir = open_zip(name);
            // The child reports only through its exit code, and _exit keeps it from running the
            // exit handlers and flushing the buffers it inherited from the test program.
            _exit(!dir.ok() && test::english(dir.error()) == "archive is corrupted" ? 0 : 1);
        }
        int status = 0;
        struct rusage usage {};
        // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
        // peak of any child waited for so far, including the other archive's.
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "refused as corrupted";
        EXPECT_LT(usage.ru_maxrss - before, 64 * 1024) << "peak memory of the read, KiB";
    }

    write("one.zip", zip_bytes({{.name = "a.txt", .data = "A"}}));
    auto file = platform::RandomReadFile::open(path("one.zip"));
    ASSERT_TRUE(file.ok());
    CancelFlag cancel;
    // The flag is set before the read starts and the archive is valid, so the flag alone can be
    // the cause of the failure.
    cancel.cancel();
    auto dir = zip_read_directory(std::make_shared<const platform::RandomReadFile>(std::move(*file)), &cancel);
    ASSERT_FALSE(dir.ok());
    EXPECT_TRUE(dir.error().is_cancelled());
}
