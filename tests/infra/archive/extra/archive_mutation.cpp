// Damages archives at random (fixed seed) and reads each damaged copy the
// way the program does: the ZIP directory and every member's data, and the
// library-read formats header by header with their data. Every call must
// give a result or an error; the sanitizers catch reads out of bounds. The
// names that come out must normalise to paths that stay inside.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/sysarchive.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_member_stream.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

int g_failures = 0;
std::uint64_t g_members_read = 0;

void fail(const std::string& what) {
    if (++g_failures <= 20) std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// A normalised name is backslash-joined parts that never climb out, never
// start at the root and hold no other separator.
void check_name(const std::string& name) {
    auto path = archive_normalize_member_name(name);
    if (!path) return;
    bool safe = !path->empty() && path->find('/') == std::string::npos;
    std::size_t start = 0;
    while (safe) {
        const std::size_t end = path->find('\\', start);
        const std::string part = path->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") safe = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!safe) fail("unsafe name normalised: " + name + " -> " + *path);
}

void drain(ZipMemberStream& stream) {
    std::vector<std::uint8_t> buf(65536);
    // The stream never gives more than the stated size, which is bounded by
    // what a 32/64-bit field says; stop early on absurd sizes to stay fast.
    for (int pieces = 0; pieces < 512; ++pieces) {
        auto got = stream.read(buf);
        if (!got || *got == 0) return;
    }
}

void read_zip(const std::string& file) {
    auto opened = platform::RandomReadFile::open(file);
    if (!opened) return fail("cannot open " + file);
    auto dir = zip_read_directory(std::make_shared<const platform::RandomReadFile>(std::move(*opened)));
    if (!dir) return;
    for (std::size_t i = 0; i < dir->entries.size() && i < 2000; ++i) {
        check_name(dir->entries[i].name);
        (void)zip_dos_datetime(dir->entries[i].dos_time, dir->entries[i].dos_date);
        auto stream = zip_open_member(*dir, i);
        if (!stream) continue;
        drain(*stream);
        ++g_members_read;
    }
}

void read_system(const std::string& file) {
    auto reader = SystemArchiveReader::open(file);
    if (!reader) return;
    std::uint64_t skipped = 0;
    std::vector<ArchiveMember> members;
    for (int n = 0; n < 2000; ++n) {
        auto next = reader->next_member(skipped);
        if (!next || !*next) break;
        check_name((*next)->name);
        members.push_back(**next);
    }
    SystemArchiveCursor cursor(file);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!cursor.seek(i, members[i], [] { return Status(); })) break;
        std::vector<std::uint8_t> buf(65536);
        for (int pieces = 0; pieces < 512; ++pieces) {
            auto got = cursor.read(buf);
            if (!got || *got == 0) break;
        }
        ++g_members_read;
    }
}

std::string mutate(const std::string& seed, std::mt19937& gen) {
    std::string out = seed;
    std::uniform_int_distribution<int> kind(0, 5);
    const int changes = 1 + static_cast<int>(gen() % 4);
    for (int c = 0; c < changes && !out.empty(); ++c) {
        const std::size_t at = gen() % out.size();
        switch (kind(gen)) {
            case 0:  // one bit
                out[at] = static_cast<char>(out[at] ^ (1 << (gen() % 8)));
                break;
            case 1:  // a random byte
                out[at] = static_cast<char>(gen());
                break;
            case 2:  // a length or offset field set to an extreme
                for (std::size_t i = at; i < out.size() && i < at + 4; ++i) out[i] = (gen() & 1) ? '\xFF' : '\0';
                break;
            case 3:  // cut short
                out.resize(at);
                break;
            case 4:  // bytes inserted
                out.insert(at, std::string(1 + gen() % 16, static_cast<char>(gen())));
                break;
            default:  // a run of bytes removed
                out.erase(at, 1 + gen() % 16);
                break;
        }
    }
    return out;
}

}  // namespace

int main() {
    const test::TempFolder scratch("mutation");
    const std::string& folder = scratch.path();

    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of some text\n";
    struct Seed {
        std::string name, bytes;
        bool zip;
    };
    const std::vector<Seed> seeds = {
        {"a.zip",
         zip_bytes({{.name = "docs/", .external = 0x10},
                    {.name = "docs/a.txt", .data = text, .deflate = true},
                    {.name = "b.bin", .data = std::string(3000, 'b')},
                    {.name = "\x8F\xE0\xA8\xA2\xA5\xE2", .data = "cp866"},
                    {.name = "l", .data = "/etc", .external = 0120777u << 16}},
                   "comment"),
         true},
        {"b.zip", zip_bytes({{.name = "utf.txt", .data = text, .deflate = true, .utf8_flag = true}}), true},
        {"c.tar.gz",
         tar_gz_bytes({{.name = "d/", .type = '5'},
                       {.name = "d/f.txt", .data = text},
                       {.name = "l", .type = '2', .link = "/etc"},
                       {.name = "d/h", .type = '1', .link = "d/f.txt"}}),
         false},
        {"d.rar", rar4_stored_bytes({{"a.txt", text}, {"dir\\b.txt", "bee"}}), false},
    };
    std::mt19937 gen(20240601);
    const int kRounds = 900;
    std::uint64_t runs = 0;
    for (const Seed& seed : seeds) {
        const std::string file = folder + "/" + seed.name;
        for (int round = 0; round < kRounds; ++round) {
            const std::string damaged = round == 0 ? seed.bytes : mutate(seed.bytes, gen);
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
            if (seed.zip) {
                read_zip(file);
            } else {
                read_system(file);
            }
            ++runs;
        }
    }
    std::printf("%llu damaged archives read, %llu members read, %d failures\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(g_members_read), g_failures);
    return g_failures == 0 ? 0 : 1;
}
