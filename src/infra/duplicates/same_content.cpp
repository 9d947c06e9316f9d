#include "infra/duplicates/same_content.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "infra/content_hash.hpp"
#include "infra/duplicates/local_media_path.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kPiece = 256 * 1024;
// Files read alongside one another at most: each holds a descriptor.
constexpr std::size_t kAlongside = 32;

Error changed() { return Error(ErrorKind::InvalidData, msg("File changed during the scan")); }

struct HeadOrder {
    bool operator()(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};

// SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
    }
    void add(const std::uint8_t* data, std::size_t n) { ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, n) == 1; }
    Result<std::string> hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return Error(ErrorKind::Other, msg("SHA-256 failed"));
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(kHex[digest[i] >> 4]);
            text.push_back(kHex[digest[i] & 0xF]);
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
    bool ok_ = false;
};

// Fills `out` from the file unless it ends first; the count read.
Result<std::size_t> read_full(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        auto r = platform::read_some(fd, std::span<std::uint8_t>(out + got, n - got));
        if (!r) {
            if (r.error().kind == ErrorKind::Interrupted) continue;
            return r.error();
        }
        if (*r == 0) break;
        got += *r;
    }
    return got;
}

constexpr std::size_t kFirstBlock = 4096;

// A file open for the comparison, positioned after its first block.
struct Open {
    ContentCandidate* file;
    platform::Fd fd;
    std::vector<std::uint8_t> head;  // its first block
};

void hash_alone(ContentCandidate& c, const CancelFlag& cancel) {
    auto digest = recheck_and_hash(c.file, cancel);
    if (digest) {
        c.digest = std::move(*digest);
    } else {
        c.failure = digest.error();
    }
}

// Files whose first blocks are equal, read on alongside the first of them.
// The files that turned out to differ from it are handed back.
std::vector<ContentCandidate*> compare_with_first(std::span<Open> open, const CancelFlag& cancel) {
    std::vector<ContentCandidate*> differ;
    Sha256 sha;
    sha.add(open[0].head.data(), open[0].head.size());
    std::vector<std::uint8_t> first(kPiece), other(kPiece);
    std::vector<bool> equal(open.size(), true);
    for (;;) {
        if (cancel.is_cancelled()) {
            for (Open& o : open) o.file->failure = scan_canceled_error();
            return {};
        }
        auto n = read_full(open[0].fd.get(), first.data(), kPiece);
        if (!n) {
            // The first cannot be read on: every other is settled alone.
            open[0].file->failure = n.error();
            for (std::size_t i = 1; i < open.size(); ++i) differ.push_back(open[i].file);
            return differ;
        }
        sha.add(first.data(), *n);
        for (std::size_t i = 1; i < open.size(); ++i) {
            if (!equal[i]) continue;
            // At the end each other file must end too: one that grew differs.
            auto m = read_full(open[i].fd.get(), other.data(), *n == 0 ? 1 : *n);
            equal[i] = m && *m == *n && std::memcmp(first.data(), other.data(), *n) == 0;
        }
        if (*n == 0) break;
    }
    auto digest = sha.hex();
    if (!digest) {
        for (Open& o : open) o.file->failure = digest.error();
        return {};
    }
    // The first file's own size must still be the listed one.
    auto meta = platform::stat_fd(open[0].fd.get());
    if (!meta || meta->size != open[0].file->file.size) {
        open[0].file->failure = changed();
        for (std::size_t i = 1; i < open.size(); ++i) differ.push_back(open[i].file);
        return differ;
    }
    open[0].file->digest = *digest;
    for (std::size_t i = 1; i < open.size(); ++i) {
        if (equal[i]) {
            open[i].file->digest = *digest;
        } else {
            differ.push_back(open[i].file);
        }
    }
    return differ;
}

// A file no larger than one block: read and hashed whole at once.
void hash_small(ContentCandidate& c, const CancelFlag& cancel) {
    auto fd = open_listed(c.file);
    if (!fd) {
        c.failure = fd.error();
        return;
    }
    std::uint8_t bytes[kFirstBlock + 1];
    auto n = read_full(fd->get(), bytes, sizeof bytes);
    if (!n) {
        c.failure = n.error();
        return;
    }
    if (*n != c.file.size) {
        c.failure = changed();
        return;
    }
    auto digest = sha256_hex_of_slice(std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes), *n), cancel);
    if (digest) {
        c.digest = std::move(*digest);
    } else {
        c.failure = digest.error();
    }
}

}  // namespace

Result<platform::Fd> open_listed(const MediaFile& file) {
    auto fd = platform::open_regular_for_read(file.path, std::nullopt, platform::Follow::No);
    if (!fd) return fd.error();
    auto meta = platform::stat_fd(fd->get());
    if (!meta) return meta.error();
    if (!meta->is_regular() || meta->size != file.size || meta->dev != file.dev || meta->ino != file.ino)
        return changed();
    return std::move(*fd);
}

void settle_size_group(std::span<ContentCandidate* const> files, const CancelFlag& cancel) {
    const auto cancelled = [&](ContentCandidate* c) {
        if (!cancel.is_cancelled()) return false;
        c->failure = scan_canceled_error();
        return true;
    };
    if (files.empty()) return;
    if (files[0]->file.size <= kFirstBlock) {
        for (ContentCandidate* c : files) {
            if (!cancelled(c)) hash_small(*c, cancel);
        }
        return;
    }
    // A set small enough stays open from its first blocks to its end; a
    // larger one is opened again, a batch at a time.
    const bool stay_open = files.size() <= kAlongside;
    std::vector<Open> open;
    for (ContentCandidate* c : files) {
        if (cancelled(c)) continue;
        auto fd = open_listed(c->file);
        if (!fd) {
            c->failure = fd.error();
            continue;
        }
        std::vector<std::uint8_t> head(kFirstBlock);
        auto n = read_full(fd->get(), head.data(), head.size());
        if (!n || *n != head.size()) {
            c->failure = n ? changed() : n.error();
            continue;
        }
        if (stay_open) {
            (void)::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        } else {
            *fd = platform::Fd();
        }
        open.push_back(Open{c, std::move(*fd), std::move(head)});
    }
    // Equal first blocks, compared as bytes.
    std::map<std::span<const std::uint8_t>, std::vector<std::size_t>, HeadOrder> by_head;
    for (std::size_t i = 0; i < open.size(); ++i) by_head[open[i].head].push_back(i);
    for (const auto& [head, members] : by_head) {
        if (members.size() < 2) continue;  // its contents are its own
        std::vector<ContentCandidate*> differ;
        if (stay_open) {
            std::vector<Open> set;
            for (std::size_t i : members) set.push_back(Open{open[i].file, std::move(open[i].fd), open[i].head});
            differ = compare_with_first(set, cancel);
        } else {
            for (std::size_t at = 0; at < members.size(); at += kAlongside) {
                std::vector<Open> batch;
                for (std::size_t k = at; k < std::min(members.size(), at + kAlongside); ++k) {
                    Open& o = open[members[k]];
                    auto fd = open_listed(o.file->file);
                    if (!fd) {
                        o.file->failure = fd.error();
                        continue;
                    }
                    // Past the first block, which was read and compared already.
                    if (::lseek(fd->get(), static_cast<off_t>(kFirstBlock), SEEK_SET) < 0) {
                        o.file->failure = platform::error_from_errno(errno);
                        continue;
                    }
                    batch.push_back(Open{o.file, std::move(*fd), o.head});
                }
                if (batch.empty()) continue;
                for (ContentCandidate* c : compare_with_first(batch, cancel)) differ.push_back(c);
            }
        }
        for (ContentCandidate* c : differ) {
            if (!cancelled(c)) hash_alone(*c, cancel);
        }
    }
}

}  // namespace varnwick
