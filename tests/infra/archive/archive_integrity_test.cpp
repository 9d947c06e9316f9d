// Damaged archives never pass as good: single bits flipped at random (fixed
// seed) in archives of every format the reader takes, each damaged copy
// extracted by the real Extract job. A run that is not refused must give
// exactly the tree that was packed.
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "domain/language.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_pack.hpp"
#include "infra/archive/archive_workers.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;
namespace fs = std::filesystem;

namespace {

// Relative path → content ("/" for a folder), links and all.
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With the error code, a missing root gives an empty map instead of an exception. An absent
    // folder therefore looks like an empty one, and callers that care check for its existence
    // themselves.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        // Asked first because is_directory follows links, and a link to a folder would be recorded
        // as a folder.
        if (it->is_symlink()) {
            out[rel] = "link";
        } else if (it->is_directory()) {
            out[rel] = "/";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// Holds one source tree and its snapshot, and compares what each damaged archive extracts to
// against it. A refusal and an exact copy both count as good; only a successful run with a
// different tree fails.
class ArchiveIntegrity : public ArchiveTest {
protected:
    // The base must run first, since write() needs its folder. The tree mixes repetitive text,
    // random bytes that hardly compress, names outside ASCII and an empty file, and the fixed seed
    // keeps it the same on every run.
    void SetUp() override {
        ArchiveTest::SetUp();
        std::mt19937 gen(7);
        std::string random_bytes(1500, '\0');
        for (char& c : random_bytes) c = static_cast<char>(gen());
        std::string text;
        for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + " of a small text\n";
        write("src/a.txt", text);
        write("src/dir/b.bin", random_bytes);
        write("src/dir/подпапка/ж.txt", "Привет, 世界 🌳\n");
        write("src/empty.txt", "");
        // Read back from the disk, so folders are included: six entries, with "dir" as "/" and
        // "empty.txt" as an empty string.
        original = tree_of(path("src"));
    }

    // Extracts `bytes` as `name`; true when the extraction was refused, else
    // the tree must equal `expected`.
    bool refused_or_identical(const std::string& name, const std::string& bytes,
                              const std::map<std::string, std::string>& expected, std::string& wrong) {
        const std::string archive = path("damaged/" + name);
        // The stream does not create the "damaged" folder; the test makes it beforehand.
        std::ofstream(archive, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Every run reuses the same archive path, so a remembered member list could describe the
        // previous bytes.
        archive_listing_cache_clear();
        const std::string dest = path("out");
        // A tree left by an earlier run would otherwise be taken for the result of this one.
        fs::remove_all(dest);
        JobProgress progress;
        auto outcome = job_worker_extract(ExtractJob{archive, dest, false})(progress);
        // `wrong` is left alone on a refusal and on a match; it is set only when this returns
        // false.
        if (!outcome.ok()) return true;
        const auto got = tree_of(dest);
        if (got == expected) return true;
        // Starts with the job's own success message, replacing any older text; the differences are
        // appended to it.
        wrong = test::english(*outcome);
        for (const auto& [rel, content] : got) {
            auto it = expected.find(rel);
            if (it == expected.end()) {
                wrong += " extra: " + rel;
            } else if (it->second != content) {
                wrong += " differs: " + rel;
            }
        }
        // The loop above sees only what was extracted, so lost entries need a pass over the
        // expected tree.
        for (const auto& [rel, content] : expected) {
            if (!got.contains(rel)) wrong += " missing: " + rel;
        }
        return false;
    }

    // `flips` single-bit flips at positions drawn from the whole file; the
    // undamaged archive must extract to `expected`.
    void flip_bits(const std::string& name, int flips, const std::map<std::string, std::string>& expected) {
        std::ifstream in(path(name), std::ios::binary);
        const std::string good(std::istreambuf_iterator<char>(in), {});
        // Also keeps the modulo by the size below from dividing by zero.
        ASSERT_FALSE(good.empty());
        std::string wrong;
        // True alone could mean that the good archive was refused, so the output folder must exist
        // as well.
        ASSERT_TRUE(refused_or_identical(name, good, expected, wrong) && fs::exists(path("out"))) << name;
        // Seeded anew for each archive, so the same file gets the same flips whatever ran before
        // it.
        std::mt19937 gen(20261215);
        int refused = 0, passed = 0;
        for (int i = 0; i < flips; ++i) {
            std::string damaged = good;
            const std::size_t at = gen() % damaged.size();
            const int bit = static_cast<int>(gen() % 8);
            // Exclusive or changes exactly one bit: bit 3 turns 0x50 into 0x58.
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            if (!refused_or_identical(name, damaged, expected, wrong)) {
                ADD_FAILURE() << name << ": bit " << bit << " of byte " << at << " of " << good.size()
                              << " flipped, extracted a different tree: " << wrong;
                // Goes on to the next flip, so one run reports every failing position; failures
                // enter neither count.
                continue;
            }
            // Both outcomes returned true, so the folder is looked at again to tell them apart.
            // The conditional yields one of the two counters itself, and that one is incremented.
            ++(fs::exists(path("out")) && tree_of(path("out")) == expected ? passed : refused);
        }
        // The counts are only recorded with the test result; no limit is checked.
        RecordProperty(name + " refused", refused);
        RecordProperty(name + " unchanged", passed);
    }

    std::map<std::string, std::string> original;
};

// Three archives come from the program's own packer, three from outside tools and one from the RAR
// writer. All but the last hold the same source tree and share one expected result.
TEST_F(ArchiveIntegrity, EverySingleBitFlipIsRefusedOrHarmless) {
    mkdirs("damaged");
    JobProgress progress;
    for (auto [name, format] : {std::pair{"ours.zip", ArchiveFormat::Zip}, std::pair{"ours.7z", ArchiveFormat::SevenZip},
                                std::pair{"ours.tar.gz", ArchiveFormat::TarGz}}) {
        auto packed = archive_pack(path(name), format, {path("src/a.txt"), path("src/dir"), path("src/empty.txt")},
                                   progress);
        ASSERT_TRUE(packed.ok()) << test::english(packed.error());
    }
    // The tools run inside src, so member names start at its root and "../" puts the archive
    // beside it.
    tool({"zip", "-q", "-r", "-9", "../info.zip", "."}, "src");
    tool({"7z", "a", "-ms=on", "-bd", "../solid.7z", "."}, "src");
    // The UTF-8 locale is for the Cyrillic names in the tree.
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-czf", "../outside.tar.gz", "."}, "src");
    // The backslash must come out as a folder separator, so "dir" is expected although it has no
    // entry of its own. Only two files are stored, hence the separate expected tree.
    write("stored.rar", rar4_stored_bytes({{"a.txt", read("src/a.txt")}, {"dir\\b.bin", read("src/dir/b.bin")}}));
    const std::map<std::string, std::string> rar_tree = {
        {"a.txt", read("src/a.txt")}, {"dir", "/"}, {"dir/b.bin", read("src/dir/b.bin")}};

    // The library-read formats are decompressed whole for every run; the
    // archives are small, so a thousand runs of tar.gz stay quick.
    flip_bits("ours.tar.gz", 1000, original);
    // Together the seven calls extract 2200 damaged copies, plus each undamaged archive once. If
    // one archive fails its first check, only its own call ends early.
    flip_bits("outside.tar.gz", 200, original);
    flip_bits("ours.zip", 200, original);
    flip_bits("info.zip", 200, original);
    flip_bits("ours.7z", 200, original);
    flip_bits("solid.7z", 200, original);
    flip_bits("stored.rar", 200, rar_tree);
}

}  // namespace
