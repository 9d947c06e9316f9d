/*
 * Computes SHA-256 with OpenSSL's EVP functions, from a read callback or from bytes in memory.
 * Each entry point wraps its source in a function that yields one chunk at a time, and a single
 * shared loop feeds these chunks to the digest. An empty chunk ends the input, after which the
 * digest is turned into text.
 */
#include "infra/content_hash.hpp"

#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "platform/openssl_libraries.hpp"

namespace varnwick {
namespace {

Error scan_canceled() { return Error(ErrorKind::Interrupted, msg("Scan canceled")); }

// Feeds the chunks `next` yields until it yields an empty one.
template <class Next>
Result<std::string> hash_chunks(Next&& next, const CancelFlag& cancel) {
    // The deleter frees the context on every return path below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        if (auto why = platform::crypto_library_problem(); !why.empty()) {
            return Error(ErrorKind::Other,
                         msg("SHA-256 needs the library libcrypto, which could not be loaded: {}", why));
        }
        return Error(ErrorKind::Other, msg("SHA-256 is unavailable"));
    }
    while (true) {
        if (cancel.is_cancelled()) return scan_canceled();
        Result<std::span<const std::byte>> chunk = next();
        if (!chunk) {
            // Going round again passes the cancel check first, so a source that keeps being
            // interrupted can still be stopped.
            if (chunk.error().kind == ErrorKind::Interrupted) continue;
            return std::move(chunk).take_error();
        }
        if (chunk->empty()) break;
        if (EVP_DigestUpdate(ctx.get(), chunk->data(), chunk->size()) != 1) {
            return Error(ErrorKind::Other, msg("SHA-256 failed"));
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return Error(ErrorKind::Other, msg("SHA-256 failed"));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: the byte 0x3A becomes "3a", so 32 digest bytes fill the
        // 64 reserved characters.
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0xF]);
    }
    return text;
}

}  // namespace

Result<std::string> sha256_hex_of_reader(const ReadSome& read, const CancelFlag& cancel) {
    std::vector<std::byte> buffer(kHashReadSize);
    return hash_chunks(
        [&]() -> Result<std::span<const std::byte>> {
            Result<std::size_t> got = read(buffer);
            if (!got) return std::move(got).take_error();
            // The chunk points into the one buffer that the next read overwrites, so it must be
            // hashed before the next call. The count is capped so that the span cannot reach past
            // the buffer.
            return std::span<const std::byte>(buffer.data(), std::min(*got, buffer.size()));
        },
        cancel);
}

Result<std::string> sha256_hex_of_slice(std::span<const std::byte> bytes, const CancelFlag& cancel) {
    return hash_chunks(
        [&]() -> Result<std::span<const std::byte>> {
            const std::size_t n = std::min(bytes.size(), kHashReadSize);
            const auto chunk = bytes.first(n);
            // Shortens only this function's own copy of the span. For 100000 bytes the chunks are
            // 65536, 34464 and then 0, which ends the loop.
            bytes = bytes.subspan(n);
            return chunk;
        },
        cancel);
}

Result<std::string> sha256_hex_of_slice(std::string_view bytes, const CancelFlag& cancel) {
    return sha256_hex_of_slice(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())), cancel);
}

}  // namespace varnwick
