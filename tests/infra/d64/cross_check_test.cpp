// Our reader and writer against two independent Commodore tools: cc1541 builds
// and lists images, cbmconvert extracts their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "d64_fixtures.hpp"
#include "domain/petscii.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::testing;
namespace fs = std::filesystem;

namespace {

// Codes whose picture cc1541 draws with a different Unicode symbol than our
// table does (its own choice of look-alikes); everything else must agree.
const std::map<std::uint8_t, char32_t> kCc1541Symbols = {
    {0x27, 0x2019},  {0x60, 0x1FB79}, {0x71, 0x25CF},  {0xA5, 0x258E},  {0xA6, 0x1FB95}, {0xA7, 0x1FB75},
    {0xAA, 0x1FB75}, {0xAF, 0x2581},  {0xB6, 0x2590},  {0xB7, 0x2594},  {0xB8, 0x2580},  {0xC3, 0x2500},
    {0xD1, 0x25CF},  {0xE5, 0x258E},  {0xE6, 0x1FB95}, {0xE7, 0x1FB75}, {0xEA, 0x1FB75}, {0xEF, 0x2581},
};

// "ext size hash" of one file, short enough to print when lists differ.
std::string signature(const std::string& ext, const Bytes& data) {
    // Each byte is mixed in by XOR and a multiplication that wraps at 64 bits, so the order of the
    // bytes counts as well as their values. The result is only compared with other signatures made
    // here.
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : data) h = (h ^ b) * 1099511628211ull;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %zu %016llx", ext.c_str(), data.size(), static_cast<unsigned long long>(h));
    return buf;
}

// One line of cc1541's listing; splat is the "*" before the type (a file never closed), locked the
// "<" after it.
struct ToolEntry {
    unsigned blocks = 0;
    std::string name;
    std::string type;
    bool splat = false;
    bool locked = false;
};

// free stays empty when the listing has no such line, so a comparison with a number fails instead
// of passing as 0.
struct ToolListing {
    std::string disk_name;
    std::string id_and_type;
    std::vector<ToolEntry> entries;
    std::optional<unsigned> free;
};

// Skips when either tool is absent. Each test works in a temporary folder of its own, where the
// helpers write input files, run the tools and collect their results.
class CrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("cc1541") || !tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
    }

    // Runs cc1541 in the temp folder and expects success.
    void cc1541(std::vector<std::string> args) {
        args.insert(args.begin(), "cc1541");
        const auto run = run_tool(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.out;
    }

    fs::path put(const std::string& name, const Bytes& data) {
        write_file(dir / name, data);
        return dir / name;
    }

    // cc1541's listing of an image (of a copy: listing rewrites the file).
    ToolListing list(const Bytes& image, const std::string& ext) {
        const std::string copy = "listing." + ext;
        write_file(dir / copy, image);
        const auto run = run_tool({"cc1541", "-U", "1", copy}, dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.out;
        // Terminal colour sequences are removed first, since the patterns below match whole lines.
        const std::string text = std::regex_replace(run.out, std::regex("\x1b\\[[0-9;]*m"), "");
        ToolListing listing;
        // The header needs exactly one space after the 0, and what follows the name is kept whole,
        // as ID and DOS type together.
        static const std::regex header(R"re(^0 "(.*)" (.*)$)re");
        // The groups are blocks, name, splat mark, type and lock mark: 4 "GAME" *PRG< gives 4,
        // GAME, true, PRG, true. The name's group is greedy and runs to the last quote that still
        // lets the rest match.
        static const std::regex entry(R"re(^(\d+) +"(.*)" *([* ])(\S{3})(<?) ?$)re");
        static const std::regex free(R"re(^(\d+) BLOCKS FREE\.$)re");
        std::istringstream lines(text);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_match(line, m, header)) {
                listing.disk_name = m[1].str();
                while (!listing.disk_name.empty() && listing.disk_name.back() == ' ') listing.disk_name.pop_back();
                listing.id_and_type = m[2].str();
            } else if (std::regex_match(line, m, free)) {
                listing.free = unsigned(std::stoul(m[1].str()));
            } else if (std::regex_match(line, m, entry)) {
                listing.entries.push_back(
                    {unsigned(std::stoul(m[1].str())), m[2].str(), m[4].str(), m[3].str() == "*", m[5].str() == "<"});
            }
        }
        return listing;
    }

    // Every file cbmconvert extracts (a 35-track D64, a D71 or a D81), as sorted signatures.
    std::vector<std::string> cbmconvert_files(const Bytes& image, const std::string& ext) {
        const fs::path out = dir / "out";
        // The folder is emptied so that files extracted from an earlier image are not counted for
        // this one.
        fs::remove_all(out);
        fs::create_directory(out);
        // The image is put beside the output folder, not into it, so the loop below does not take
        // it for an extracted file.
        write_file(out / ("../extract." + ext), image);
        run_tool({"cbmconvert", "-N", "-d", "../extract." + ext}, out);
        std::vector<std::string> files;
        for (const auto& f : fs::directory_iterator(out)) {
            // extension() includes the dot, which is cut off to match the bare type names used in
            // signatures.
            std::string e = f.path().extension().string().substr(1);
            if (e[0] == 'l') e = "rel";  // relative files are named by record length
            // Deleted entries are left out because our reader's list has none either.
            if (e != "del") files.push_back(signature(e, read_file(f.path())));
        }
        // A directory is read in no fixed order, so both sides sort before they are compared.
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir;
};

// Knows only the three and four byte forms, so the code point must be at least 0x800; the smallest
// in the table is 0x2019, which gives E2 80 99.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
    }
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
    return out;
}

// A raw name as cc1541 shows it: our text but for its own look-alike symbols.
std::string raw_name_as_cc1541(std::span<const std::uint8_t> raw) {
    // Names are padded with 0xA0 at the end. Only that tail is dropped; the same code inside a
    // name would stay.
    std::size_t end = raw.size();
    while (end > 0 && raw[end - 1] == 0xA0) --end;
    std::string out;
    for (const std::uint8_t b : raw.first(end)) {
        const auto it = kCc1541Symbols.find(b);
        // Codes are converted one at a time, so that a single one can be swapped for cc1541's
        // symbol while the others go through our own table.
        out += it != kCc1541Symbols.end() ? utf8_of(it->second) : petscii_to_text(std::span(&b, 1));
    }
    return out;
}

// Our listing and cc1541's agree entry by entry (and on free blocks when asked).
void expect_same_listing(const Bytes& image, const D64Image& ours, const ToolListing& tool, bool compare_free) {
    EXPECT_EQ(ours.disk_name, tool.disk_name);
    EXPECT_EQ(ours.disk_id + " " + ours.dos_type, tool.id_and_type);
    // This has to stop the function, because the loop uses one index for both lists.
    ASSERT_EQ(ours.entries.size(), tool.entries.size());
    for (std::size_t i = 0; i < ours.entries.size(); ++i) {
        const auto& a = ours.entries[i];
        const auto& b = tool.entries[i];
        // A slot numbers the 32-byte records from the start of the image, and the name fills 16
        // bytes from offset 5. In a D64 the sector 18/1 starts at byte 91,648, so its first entry
        // is slot 2864 and its name starts at byte 91,653.
        const auto raw = std::span(image).subspan(a.slot * 32 + 5, 16);
        // The name is checked twice: against our own conversion of the raw bytes, then those bytes
        // against what cc1541 shows.
        EXPECT_EQ(a.name, petscii_to_text(raw));
        EXPECT_EQ(raw_name_as_cc1541(raw), b.name) << "entry " << i;
        EXPECT_EQ(a.blocks, b.blocks) << a.name;
        EXPECT_EQ(a.type_text, b.type) << a.name;
        EXPECT_EQ(a.unclosed, b.splat) << a.name;
        EXPECT_EQ(a.locked, b.locked) << a.name;
    }
    if (compare_free) {
        ASSERT_TRUE(ours.free_blocks.has_value());
        EXPECT_EQ(tool.free, *ours.free_blocks);
    }
}

// What our reader extracts, as sorted signatures.
std::vector<std::string> our_files(const Bytes& image, const D64Image& parsed,
                                   DiskImageKind kind = DiskImageKind::D64) {
    std::vector<std::string> files;
    for (const auto& e : parsed.entries) {
        auto data = disk_extract_file(kind, image, e.slot);
        // An entry that cannot be extracted is left out, not reported; the comparison of the lists
        // then shows whether that was expected.
        if (data.ok()) files.push_back(signature(std::string(cbm_file_type_extension(e.file_type)), *data));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Names of every code a name can carry, 16 at a time.
std::vector<std::string> raw_names() {
    std::vector<std::string> names;
    std::string current;
    int count = 0;
    for (int c = 0x20; c <= 0xFF; ++c) {
        // Left out are the quote, which delimits names in a listing, and the codes 0x80 to 0xA0,
        // the last of which is the padding. That leaves 190 codes: eleven full names and one of
        // 14.
        if (c == 0x22 || (c >= 0x80 && c <= 0xA0)) continue;
        char hex[8];
        // cc1541 takes a raw code in a name as # and two hex digits.
        std::snprintf(hex, sizeof hex, "#%02x", c);
        current += hex;
        if (++count == 16) {
            names.push_back(current);
            current.clear();
            count = 0;
        }
    }
    // The last group is shorter than 16 and would be lost without this.
    if (!current.empty()) names.push_back(current);
    return names;
}

}  // namespace

TEST_F(CrossCheck, Cc1541ImagesListAndExtractAlike) {
    // A sector carries 254 bytes of a file, so 254 just fills one and 255 needs a second; 40,000
    // bytes take 158.
    put("a.bin", pattern(1000, 1));
    put("b.bin", pattern(300, 2));
    put("c.bin", pattern(254, 3));
    put("d.bin", pattern(255, 4));
    put("e.bin", pattern(40000, 5));
    // Every readable file is what was written (the splat and DEL entries are refused).
    std::vector<std::string> given = {signature("prg", pattern(1000, 1)),  signature("seq", pattern(300, 2)),
                                      signature("usr", pattern(254, 3)),   signature("rel", pattern(255, 4)),
                                      signature("prg", pattern(40000, 5)), signature("seq", pattern(255, 4))};
    // One more copy of c.bin for each raw name, since every one of those files is written from it
    // as a PRG.
    given.insert(given.end(), raw_names().size(), signature("prg", pattern(254, 3)));
    std::sort(given.begin(), given.end());

    // A file of 200,000 bytes runs onto the second side of a D71 and over
    // many 40-sector tracks of a D81.
    put("huge.bin", pattern(200000, 6));
    struct Case {
        const char* image;
        const char* option;
    };
    const Case cases[] = {
        {"t35.d64", nullptr}, {"t40s.d64", "-4"}, {"t40d.d64", "-5"}, {"t.d71", nullptr}, {"t.d81", nullptr}};
    for (const auto& c : cases) {
        const std::string image = c.image;
        const auto kind = disk_image_kind(image);
        const bool large = kind == DiskImageKind::D71 || kind == DiskImageKind::D81;
        std::vector<std::string> args;
        if (c.option) args.push_back(c.option);
        // The options before a -w describe the file it adds. The entries "deleted" and "splat"
        // appear in the listing but are not among the expected contents.
        for (std::string a :
             {"-n",       "cross check", "-i",    "x1 2a", "-f",       "program", "-w",           "a.bin",  "-f",
              "sequence", "-T",          "SEQ",   "-w",    "b.bin",    "-f",      "#41#5c#c1#7e", "-T",     "USR",
              "-P",       "-w",          "c.bin", "-f",    "relative", "-T",      "REL",          "-w",     "d.bin",
              "-f",       "deleted",     "-T",    "DEL",   "-w",       "b.bin",   "-f",           "splat",  "-O",
              "-w",       "a.bin",       "-f",    "big",   "-w",       "e.bin",   "-f",           "locked", "-P",
              "-T",       "SEQ",         "-w",    "d.bin"}) {
            args.push_back(a);
        }
        for (const auto& n : raw_names()) {
            args.push_back("-f");
            args.push_back(n);
            args.push_back("-w");
            args.push_back("c.bin");
        }
        if (large) {
            for (const char* a : {"-f", "huge", "-w", "huge.bin"}) args.push_back(a);
        }
        args.push_back(image);
        cc1541(args);
        const Bytes bytes = read_file(dir / image);
        const std::string ext = image.substr(image.size() - 3);
        auto parsed = disk_directory_view(kind, bytes);
        ASSERT_TRUE(parsed.ok()) << image << ": " << test::english(parsed.error());
        const ToolListing theirs = list(bytes, ext);
        // cc1541 counts tracks 36–40 and a D71's second side by rules of its own.
        expect_same_listing(bytes, *parsed, theirs, image == "t35.d64" || kind == DiskImageKind::D81);
        ASSERT_TRUE(parsed->free_blocks.has_value()) << image;
        auto files = disk_parse_files(kind, bytes);
        ASSERT_TRUE(files.ok()) << image;
        // The list is copied for each image, because only the large formats add the huge file, and
        // it must be sorted again after that.
        auto expected = given;
        if (large) {
            expected.push_back(signature("prg", pattern(200000, 6)));
            std::sort(expected.begin(), expected.end());
        }
        // Extraction is checked against the data put in, and further down against cbmconvert, so
        // an error common to both readers cannot pass.
        EXPECT_EQ(our_files(bytes, *files, kind), expected) << image;
        if (image == "t35.d64" || large) {
            EXPECT_EQ(our_files(bytes, *files, kind), cbmconvert_files(bytes, ext)) << image;
        } else {
            // cbmconvert knows no 40-track images.
            EXPECT_EQ(parsed->tracks, 40);
            // Tracks 36 to 40 have 17 sectors each. Our count includes these 85 blocks and
            // cc1541's does not.
            EXPECT_EQ(*parsed->free_blocks, *theirs.free + 85) << image;
        }
    }
}

TEST_F(CrossCheck, WrittenImagesListExtractAndAcceptMoreWrites) {
    put("more.bin", pattern(777, 8));
    cc1541({"blank.d64"});
    put("x.bin", pattern(2000, 9));
    put("y.bin", pattern(100, 10));
    // No DEL entry here: cc1541's own validation counts a DEL file's sectors as free.
    cc1541({"-f", "existing", "-w", "x.bin", "-f", "kept", "-T", "SEQ", "-P", "-w", "y.bin", "-f", "usr", "-T", "USR",
            "-w", "y.bin", "base.d64"});
    // Our writer has to cope with an empty disk made by cc1541, one that already holds its files,
    // and the hand-built image.
    const std::vector<std::pair<std::string, Bytes>> bases = {
        {"blank", read_file(dir / "blank.d64")}, {"cc1541", read_file(dir / "base.d64")}, {"ours", blank_d64()}};
    std::vector<D64WriteSource> sources;
    // The sizes sit on both sides of a sector's 254 bytes, with an empty file and a long one at
    // the ends.
    const std::size_t sizes[] = {0, 1, 254, 255, 40000};
    std::uint16_t blocks = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        for (const std::uint8_t type : {kWritePrg, kWriteSeq}) {
            // The number and the letter for the type make each name unique, so no source meets
            // another of the same name.
            sources.push_back({"file " + std::to_string(i) + (type == kWriteSeq ? "s" : "p"),
                               pattern(sizes[i], std::uint32_t(100 + i)), type});
            // Rounds up to whole sectors, with at least one for an empty file: 1, 1, 1, 2 and 158
            // blocks, which makes 326 for both types together.
            blocks += std::uint16_t(std::max<std::size_t>(1, (sizes[i] + 253) / 254));
        }
    }
    for (const auto& [what, base] : bases) {
        const auto before = d64_parse(base);
        ASSERT_TRUE(before.ok()) << what;
        auto written = d64_write_files(base, sources, false);
        ASSERT_TRUE(written.ok()) << what << ": " << test::english(written.error());
        const Bytes& image = written->image;
        auto parsed = d64_parse(image);
        ASSERT_TRUE(parsed.ok());
        // Ten new entries do not fit into one directory sector, which holds eight. The sector
        // added for them must not lower the count, as track 18 is left out of the free blocks.
        EXPECT_EQ(*parsed->free_blocks, *before->free_blocks - blocks) << what;
        expect_same_listing(image, *parsed, list(image, "d64"), true);
        const auto theirs = cbmconvert_files(image, "d64");
        EXPECT_EQ(our_files(image, *parsed), theirs) << what;
        // Looks for each source singly, because a base may hold files of its own that cbmconvert
        // extracts as well.
        for (const auto& s : sources) {
            const std::string sig = signature(s.file_type == kWriteSeq ? "seq" : "prg", s.data);
            EXPECT_NE(std::find(theirs.begin(), theirs.end(), sig), theirs.end()) << what << ": " << s.name;
        }
        // cc1541 accepts the result as a valid disk and writes into it.
        write_file(dir / "further.d64", image);
        cc1541({"-V", "-f", "more", "-w", "more.bin", "further.d64"});
        const Bytes further = read_file(dir / "further.d64");
        auto again = d64_parse(further);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->entries.size(), parsed->entries.size() + 1) << what;
        expect_same_listing(further, *again, list(further, "d64"), true);
        // A failed extraction turns into empty data, which differs from the 777 bytes and so fails
        // the check.
        EXPECT_EQ(d64_extract_file(further, again->entries.back().slot).value_or({}), pattern(777, 8));
        // And our writer accepts cc1541's further writes in turn.
        auto ours_again =
            d64_write_files(further, std::vector{D64WriteSource{"last", pattern(5, 1), kWritePrg}}, false);
        EXPECT_TRUE(ours_again.ok()) << what << ": " << test::english(ours_again.error());
    }
    // The blank images start at 664 free blocks.
    EXPECT_EQ(d64_parse(bases[0].second)->free_blocks, 664);
}

TEST_F(CrossCheck, ReplacingAFileOfACc1541Image) {
    put("x.bin", pattern(2000, 11));
    cc1541({"-f", "game", "-w", "x.bin", "-f", "other", "-T", "SEQ", "-w", "x.bin", "base.d64"});
    const Bytes base = read_file(dir / "base.d64");
    // cc1541 was given the name in lower case and our writer gets it in capitals; the count of one
    // replaced file below shows that both mean the same entry.
    auto r = d64_write_files(base, std::vector{D64WriteSource{"GAME", pattern(600, 12), kWritePrg}}, true);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->replaced, 1u);
    auto parsed = d64_parse(r->image);
    // Each file of 2,000 bytes took 8 blocks and the new one takes 3. The replaced file's 8 must
    // be free again, so only "other" and the new file count.
    EXPECT_EQ(*parsed->free_blocks, 664 - 3 - 8);
    expect_same_listing(r->image, *parsed, list(r->image, "d64"), true);
    // The second file must also come through the replacement unharmed, as both readers see it.
    EXPECT_EQ(our_files(r->image, *parsed), cbmconvert_files(r->image, "d64"));
}
