/*
 * Runs outside programs and writes ZIP, gzipped tar and RAR bytes in memory, on top of small file
 * helpers bound to one scratch folder per test. The archive writers lay out each header field by
 * field with put16 and put32 (ZIP, RAR) or octal (tar), appending to a string, so offsets and
 * checksums come from what has been written so far. They copy a member's description without
 * checking it, which lets a test state a false size, CRC or name. The ArchiveTest helpers depend
 * on the root that SetUp fills in.
 */
#include "infra/archive/archive_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "domain/language.hpp"
#include "platform/text_locale.hpp"

extern char** environ;

namespace varnwick::test {
namespace {

// The test program reads names the way the program does.
const bool kLocaleSet = (platform::use_utf8_text_locale(), true);

// Little-endian, and anything above 16 bits is dropped, so callers may pass wider values.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first: 0x04034b50 goes out as the bytes 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The sign and size of `window_bits` choose the wrapper: negative gives raw Deflate, MAX_WBITS +
// 16 gives gzip. deflateBound, asked after the stream is set up, makes the buffer large enough for
// a single Z_FINISH call; the string is then cut to the bytes really produced.
std::string deflate_with(std::string_view data, int window_bits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A tar number field: width - 1 octal digits padded with zeros, then a NUL. octal(0644, 8) gives
// "0000644" and the NUL. A value with too many digits loses its high ones.
std::string octal(std::uint64_t v, std::size_t width) {
    std::string s(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0 && v;) {
        s[i] = static_cast<char>('0' + (v & 7));
        v >>= 3;
    }
    return s + '\0';
}

}  // namespace

// `argv` must hold at least the program name. Besides a failed start, -1 also stands for a failed
// pipe and for a child ended by a signal.
int run_tool(const std::vector<std::string>& argv, const std::string& cwd, std::string* out) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 1 clears the
    // flag for that copy, so its stdout stays open.
    if (out && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go first, or the read below would never see the end of the
    // output. The output is drained before waitpid because a child blocked on a full pipe would
    // never exit.
    if (out) {
        ::close(pipe_fds[1]);
        if (rc == 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A shell is needed because `command -v` is built into it. The name becomes part of the script
// text, so pass a plain program name.
bool have_tool(const std::string& name) { return run_tool({"sh", "-c", "command -v " + name}, "") == 0; }

// A derived fixture with its own SetUp must call this one first: until then `root` is empty and
// path() points outside the scratch folder.
void ArchiveTest::SetUp() {
    (void)kLocaleSet;
    scratch.emplace("archive");
    root = scratch->path();
}

void ArchiveTest::TearDown() { scratch.reset(); }

// An empty `rel` gives the root without a trailing slash, which is how tool() runs there by
// default.
std::string ArchiveTest::path(std::string_view rel) const { return rel.empty() ? root : root + "/" + std::string(rel); }

// Missing parent folders are made and an existing file is replaced. The temporary stream closes at
// the end of the statement, so the next call already sees the bytes.
void ArchiveTest::write(std::string_view rel, std::string_view bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, the same as an empty one.
std::string ArchiveTest::read(std::string_view rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ArchiveTest::mkdirs(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }

// The assertion leaves only this helper: the test is marked failed but carries on after the call.
void ArchiveTest::tool(const std::vector<std::string>& argv, std::string_view cwd) const {
    ASSERT_EQ(run_tool(argv, path(cwd)), 0) << argv[0] << " failed";
}

std::string ArchiveTest::diff_trees(std::string_view a, std::string_view b) const {
    std::string out;
    // Links are compared as links, not followed. As stderr is discarded, diff can fail with no
    // output; the fallback text keeps that from looking like equal trees.
    const int rc = run_tool({"diff", "-r", "--no-dereference", path(a), path(b)}, "", &out);
    return rc == 0 ? out : (out.empty() ? "diff failed" : out);
}

void make_sample_tree(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/docs/2024");
    fs::create_directories(folder + "/empty folder");
    fs::create_directories(folder + "/Привет");
    // Does not create folders, so those above must exist first.
    auto put = [&](const std::string& rel, const std::string& data) {
        std::ofstream(folder + "/" + rel, std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    put("readme.txt", "plain text\n");
    put("empty.bin", "");
    put("docs/2024/report.txt", std::string(300000, 'r') + "end\n");
    put("Привет/мир 🌍.txt", "вложенный файл\n");
    std::string random(200000, '\0');
    // A fixed seed gives the same bytes on every run.
    std::mt19937 gen(42);
    for (char& c : random) c = static_cast<char>(gen());
    put("docs/random.bin", random);
    put(".hidden", "h");
}

std::string deflate_raw(std::string_view data) { return deflate_with(data, -MAX_WBITS); }

std::string deflate_zeros(std::uint64_t zeros) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const std::string block(1 << 20, '\0');
    std::string out;
    std::string buf(1 << 16, '\0');
    std::uint64_t left = zeros;
    for (;;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean more is waiting, so deflate is called again until it
        // leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// Local headers and data go to `out` while the directory grows in `central`, which is appended
// after the last member. The stated size and CRC go into both headers, but the compressed size is
// the real one.
std::string zip_bytes(const std::vector<ZipMember>& members, std::string_view comment) {
    std::string out, central;
    for (const ZipMember& m : members) {
        const std::string data = m.deflate ? deflate_raw(m.data) : m.data;
        // An override changes only the field; the data stays stored or deflated as `deflate` says.
        // Likewise `encrypted` sets a flag and encrypts nothing.
        const std::uint16_t method = m.method.value_or(m.deflate ? 8 : 0);
        const std::uint16_t flags = static_cast<std::uint16_t>((m.utf8_flag ? 0x800 : 0) | (m.encrypted ? 1 : 0));
        const std::uint32_t crc = m.stated_crc.value_or(crc_of(m.data));
        const std::uint32_t size = m.stated_size.value_or(static_cast<std::uint32_t>(m.data.size()));
        // Taken before the local header is written, since the directory must point at its first
        // byte. After a stored member with a 5-byte name and 3 bytes of data, the next offset is
        // 30 + 5 + 3 = 38.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put16(out, m.dos_time);
        put16(out, m.dos_date);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, m.made_by);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, m.dos_time);
        put16(central, m.dos_date);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, m.external);
        put32(central, offset);
        central += m.name;
    }
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

std::string tar_gz_bytes(const std::vector<TarMember>& members) {
    std::string tar;
    for (const TarMember& m : members) {
        std::string h(512, '\0');
        // Replaces as many bytes as it writes, so the header stays 512 bytes long.
        auto field = [&](std::size_t at, std::string_view v) { h.replace(at, v.size(), v); };
        field(0, m.name.substr(0, 100));
        field(100, octal(m.type == '5' ? 0755 : 0644, 8));
        field(108, octal(1000, 8));
        field(116, octal(1000, 8));
        // Other types get size 0 and their `data` is left out.
        const bool has_data = m.type == '0' || m.type == 'x';
        field(124, octal(has_data ? m.data.size() : 0, 12));
        field(136, octal(1700000000, 12));
        // The checksum is defined with its own field read as eight spaces, so they must be in
        // place before the sum.
        field(148, "        ");
        h[156] = m.type;
        field(157, m.link.substr(0, 100));
        // The literal is split because "\000" would be a single NUL; the explicit length keeps the
        // NUL inside the string.
        field(257, std::string_view("ustar\0"
                                    "00",
                                    8));
        unsigned sum = 0;
        // Bytes are summed as unsigned, which matters for names outside ASCII.
        for (unsigned char c : h) sum += c;
        // Six digits and a NUL, then a space in the eighth byte: a sum of 5000 is stored as
        // 011610.
        field(148, octal(sum, 7));
        h[155] = ' ';
        tar += h;
        if (has_data) {
            tar += m.data;
            // Pads to a whole block: 5 bytes get 507 more, while 0 or 512 get none thanks to the
            // outer modulo.
            tar.append((512 - m.data.size() % 512) % 512, '\0');
        }
    }
    tar.append(1024, '\0');
    return deflate_with(tar, MAX_WBITS + 16);
}

std::string rar4_stored_bytes(const std::vector<std::pair<std::string, std::string>>& files) {
    // Each header starts with the low 16 bits of the CRC-32 of the rest of that header.
    auto with_crc = [](std::string body) {
        std::string block;
        put16(block, crc_of(body) & 0xFFFF);
        return block + body;
    };
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string main;
    main.push_back(0x73);
    put16(main, 0);
    // The whole header with its CRC: 2 + 1 + 2 + 2 + 6 = 13 bytes.
    put16(main, 13);
    put16(main, 0);
    put32(main, 0);
    out += with_crc(main);
    for (const auto& [name, data] : files) {
        std::string h;
        h.push_back(0x74);
        put16(h, 0x8000);
        // 32 is the fixed part, CRC included, so "a.txt" gives 37. A field added here must be
        // counted too.
        put16(h, static_cast<std::uint32_t>(32 + name.size()));
        put32(h, static_cast<std::uint32_t>(data.size()));
        put32(h, static_cast<std::uint32_t>(data.size()));
        h.push_back(2);  // written on Windows: plain attributes
        put32(h, crc_of(data));
        put32(h, 0x5A216000);
        h.push_back(29);
        h.push_back(0x30);  // stored
        put16(h, static_cast<std::uint32_t>(name.size()));
        put32(h, 0x20);
        h += name;
        // The header CRC leaves out the file data, which has its own CRC inside the header.
        out += with_crc(h) + data;
    }
    out += std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7);
    return out;
}

}  // namespace varnwick::test
