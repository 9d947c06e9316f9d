/*
 * Turns a file into a stream of tar bytes, inflating and checking it when it starts with the gzip
 * magic and passing it through otherwise. open() reads the first bytes to choose the path, and
 * next() then gives one piece per call from out_. Unused input lies between in_start_ and in_end_
 * in in_, which fill() compacts and tops up. The gzip path switches between inflating a member and
 * looking for what follows it. A failure during reading is kept, and every later next() returns it
 * again.
 */
#include "infra/archive/gzip_checked_source.hpp"

#include <algorithm>

#include "infra/archive/zip_directory.hpp"
#include "platform/fd_io.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kPiece = 65536;
constexpr std::uint8_t kMagic0 = 0x1F, kMagic1 = 0x8B;
// zlib decodes the gzip wrapper (header, CRC-32 and length) itself.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

Result<std::unique_ptr<GzipCheckedSource>> GzipCheckedSource::open(const std::string& path) {
    auto fd = platform::open_regular_for_read(path, std::nullopt, platform::Follow::Yes);
    if (!fd) return std::move(fd).take_error();
    std::unique_ptr<GzipCheckedSource> source(new GzipCheckedSource(std::move(*fd)));
    // Both buffers have the same size, so a plain piece from in_ fits out_ whole.
    source->in_.resize(kPiece);
    source->out_.resize(kPiece);
    // Two bytes tell gzip from a plain tar.
    while (source->in_end_ < 2 && !source->file_ended_) {
        auto got = source->fill();
        if (!got) return std::move(got).take_error();
    }
    // A file of fewer than two bytes counts as plain. The bytes read here stay in in_ and become
    // the start of the first piece.
    source->gzip_ = source->in_end_ >= 2 && source->in_[0] == kMagic0 && source->in_[1] == kMagic1;
    if (source->gzip_) {
        if (inflateInit2(&source->z_, kGzipWindowBits) != Z_OK) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
        // The destructor calls inflateEnd() only after this, so a plain file or a failed init
        // leaves zlib alone.
        source->z_ready_ = true;
        source->inflating_ = true;
    }
    return source;
}

GzipCheckedSource::~GzipCheckedSource() {
    if (z_ready_) inflateEnd(&z_);
}

Error GzipCheckedSource::fail(Error e) {
    failure_ = e;
    return e;
}

// More bytes of the file after those not yet used; 0 at its end.
Result<std::size_t> GzipCheckedSource::fill() {
    // Moves the unused bytes to the front to make room: with 1 byte left at 65535, it goes to 0
    // and 65535 bytes can be read.
    if (in_start_ > 0) {
        std::copy(in_.begin() + static_cast<std::ptrdiff_t>(in_start_), in_.begin() + static_cast<std::ptrdiff_t>(in_end_),
                  in_.begin());
        in_end_ -= in_start_;
        in_start_ = 0;
    }
    // The buffer must have room here: a read into an empty span gives 0, which would be taken for
    // the end of the file. Callers ask for more only with fewer than two bytes left.
    auto got = platform::read_some(fd_.get(), std::span(in_.data() + in_end_, in_.size() - in_end_));
    if (!got) return fail(std::move(got).take_error());
    if (*got == 0) file_ended_ = true;
    in_end_ += *got;
    return *got;
}

Result<std::span<const std::uint8_t>> GzipCheckedSource::next() {
    if (failure_) return *failure_;
    if (ended_) return std::span<const std::uint8_t>();
    if (gzip_) return next_gzip();
    // The first call usually finds the bytes open() read and hands those out before reading more.
    if (in_start_ == in_end_) {
        in_start_ = in_end_ = 0;
        auto got = fill();
        if (!got) return std::move(got).take_error();
        if (*got == 0) {
            ended_ = true;
            return std::span<const std::uint8_t>();
        }
    }
    std::copy(in_.begin() + static_cast<std::ptrdiff_t>(in_start_), in_.begin() + static_cast<std::ptrdiff_t>(in_end_),
              out_.begin());
    const std::size_t n = in_end_ - in_start_;
    in_start_ = in_end_ = 0;
    return std::span<const std::uint8_t>(out_.data(), n);
}

Result<std::span<const std::uint8_t>> GzipCheckedSource::next_gzip() {
    for (;;) {
        if (!inflating_) {
            // Between members: another member, or the end of the file. Zero
            // bytes after the last member are padding some tools add; any
            // other byte is damage.
            while (in_end_ - in_start_ < 2 && !file_ended_) {
                auto got = fill();
                if (!got) return std::move(got).take_error();
            }
            // Fewer than two bytes here means the file has ended, so a lone last byte is either
            // zero padding or damage.
            const std::size_t left = in_end_ - in_start_;
            if (left == 0) {
                ended_ = true;
                return std::span<const std::uint8_t>();
            }
            if (left >= 2 && in_[in_start_] == kMagic0 && in_[in_start_ + 1] == kMagic1) {
                // Reset keeps the window settings and memory of the first member and starts the
                // check afresh for the next one.
                if (inflateReset(&z_) != Z_OK) return fail(zip_corrupted_error());
                inflating_ = true;
                continue;
            }
            for (;;) {
                const bool zeros = std::all_of(in_.begin() + static_cast<std::ptrdiff_t>(in_start_),
                                               in_.begin() + static_cast<std::ptrdiff_t>(in_end_),
                                               [](std::uint8_t b) { return b == 0; });
                if (!zeros) return fail(zip_corrupted_error());
                // Once padding has begun, only zeros may follow up to the end of the file; a gzip
                // member after it is refused as well.
                in_start_ = in_end_ = 0;
                if (file_ended_) break;
                auto got = fill();
                if (!got) return std::move(got).take_error();
            }
            ended_ = true;
            return std::span<const std::uint8_t>();
        }
        if (in_start_ == in_end_ && !file_ended_) {
            auto got = fill();
            if (!got) return std::move(got).take_error();
        }
        z_.next_in = in_.data() + in_start_;
        z_.avail_in = static_cast<uInt>(in_end_ - in_start_);
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        const int rc = inflate(&z_, Z_NO_FLUSH);
        // What zlib did not take stays for the next round: with in_end_ at 1000 and 200 bytes left
        // over, in_start_ becomes 800.
        in_start_ = in_end_ - z_.avail_in;
        const std::size_t produced = out_.size() - z_.avail_out;
        if (rc == Z_STREAM_END) {
            // Bytes produced together with the end are still returned below; the next call looks
            // for another member.
            inflating_ = false;
        } else if (rc == Z_DATA_ERROR) {
            // zlib's own words tell a failed check from damaged data.
            const std::string_view msg = z_.msg ? z_.msg : "";
            const bool check = msg.find("check") != std::string_view::npos;
            return fail(check ? zip_checksum_error() : zip_corrupted_error());
        } else if (rc == Z_MEM_ERROR) {
            return fail(Error(ErrorKind::OutOfMemory, msg("out of memory")));
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return fail(zip_corrupted_error());
        } else if (produced == 0 && in_start_ == in_end_ && file_ended_) {
            // The file ends inside a member: its check was never reached.
            return fail(zip_corrupted_error());
        }
        // An empty span means the end to the caller, so a round that only took input, such as a
        // header, loops again.
        if (produced > 0) return std::span<const std::uint8_t>(out_.data(), produced);
    }
}

// Pieces are thrown away; reading them is what makes zlib reach the checks. After an earlier
// failure the kept error comes back at once.
Status GzipCheckedSource::finish() {
    for (;;) {
        auto piece = next();
        if (!piece) return std::move(piece).take_error();
        if (piece->empty()) return {};
    }
}

}  // namespace varnwick
