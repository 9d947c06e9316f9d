/*
 * Streams samples into a temporary file behind a zeroed header and fills the header in at the end,
 * once the length is known. wav_create opens the file, wav_append buffers and counts blocks, and
 * wav_finish flushes, writes the header and renames. The writer owns the temporary file and has no
 * lock, so its calls must not overlap.
 */
#include "infra/live_record/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kWavBufferBytes = 8192;

// Lowest byte first, as WAV requires: 0x0102 in two bytes is stored as 02 01.
void put_le(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string file_name_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint64_t data_bytes, std::uint32_t sample_rate) {
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    bool rf64 = data_bytes > kWavRiffMaxData;
    std::memcpy(&h[0], rf64 ? "RF64" : "RIFF", 4);
    // The size field leaves out the first 8 bytes of the file, hence the 80-byte header adds 72:
    // 1000 sample bytes give 1072. In RF64 this field holds all ones and the real sizes stand in
    // "ds64".
    put_le(&h[4], rf64 ? 0xFFFFFFFFull : data_bytes + 72, 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], rf64 ? "ds64" : "JUNK", 4);
    // Either chunk takes 8 + 28 bytes from offset 12, so "fmt " starts at 48 and the samples at 80
    // in both forms.
    put_le(&h[16], 28, 4);
    if (rf64) {
        put_le(&h[20], data_bytes + 72, 8);
        put_le(&h[28], data_bytes, 8);
        // Counts stereo frames, 4 bytes each. The last four bytes of the chunk stay zero: no
        // further table follows.
        put_le(&h[36], data_bytes / 4, 8);
    }
    std::memcpy(&h[48], "fmt ", 4);
    put_le(&h[52], 16, 4);
    put_le(&h[56], 1, 2);
    put_le(&h[58], 2, 2);
    put_le(&h[60], sample_rate, 4);
    put_le(&h[64], std::uint64_t{sample_rate} * 4, 4);
    put_le(&h[68], 4, 2);
    put_le(&h[70], 16, 2);
    std::memcpy(&h[72], "data", 4);
    put_le(&h[76], rf64 ? 0xFFFFFFFFull : data_bytes, 4);
    return h;
}

std::string wav_path_for(const std::string& recording_path) {
    auto slash = recording_path.rfind('/');
    auto dot = recording_path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return recording_path + ".wav";
    return recording_path.substr(0, dot) + ".wav";
}

// A descriptor still open marks an unfinished file. Only then is the temporary name removed.
WavWriter::~WavWriter() {
    if (fd_.valid()) {
        fd_ = platform::Fd();
        (void)platform::remove_file(temp_path_);
    }
}

Status WavWriter::write_out() {
    if (buffer_.empty()) return {};
    auto st =
        platform::write_all(fd_.get(), std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size()));
    buffer_.clear();
    return st;
}

Status WavWriter::put(const std::uint8_t* bytes, std::size_t n) {
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    if (buffer_.size() >= kWavBufferBytes) return write_out();
    return {};
}

Result<WavWriter> wav_create(const std::string& recording_path, std::uint32_t sample_rate) {
    std::string final_path = wav_path_for(recording_path);
    // Fails before anything is recorded. The name can still be taken meanwhile, so the rename in
    // wav_finish checks again.
    if (platform::name_may_exist(final_path)) {
        return Error(ErrorKind::AlreadyExists, msg("{} already exists", final_path));
    }
    std::string folder = platform::parent_of(final_path);
    // Built whole, then moved in: GCC 12 at -O2 warns wrongly (-Wrestrict) about
    // assigning a literal chosen by a condition into the string.
    if (folder.empty()) folder = std::string(recording_path.rfind('/') == 0 ? "/" : ".");
    auto temp = platform::create_temp_file(folder, file_name_of(final_path), 0666);
    if (!temp) return temp.error();
    WavWriter w;
    w.fd_ = std::move(temp->fd);
    w.temp_path_ = std::move(temp->path);
    w.final_path_ = std::move(final_path);
    // put appends a block before it compares with the limit, so the buffer can pass the limit by
    // almost one block; this room avoids a reallocation.
    w.buffer_.reserve(kWavBufferBytes + kAudioBlockBytes);
    // These zeros go out with the first flush and place the samples at offset 80. They are not
    // counted in data_bytes_.
    w.buffer_.assign(kWavHeaderBytes, 0);
    w.sample_rate_ = sample_rate;
    return w;
}

Status wav_append(WavWriter& w, const RecordingSound& block) {
    // After block 5, block 8 yields 2 lost blocks and two silent ones are written. The numbers
    // wrap at 16 bits: 65535 followed by 1 means one lost.
    std::uint64_t lost = w.gaps_.lost_before(block.sequence);
    static const AudioBlockCopy silence{};
    for (std::uint64_t i = 0; i < lost; ++i) {
        if (auto st = w.put(silence.data(), silence.size()); !st) return st;
        w.data_bytes_ += kAudioBlockBytes;
    }
    if (auto st = w.put(block.samples.data(), block.samples.size()); !st) return st;
    w.data_bytes_ += kAudioBlockBytes;
    return {};
}

Status wav_finish(WavWriter&& writer) {
    WavWriter w = std::move(writer);  // dropped on every way out: a failure removes the file
    // Must come before the header: in a short recording the buffer still holds the zeroed header
    // room, and flushing it later would overwrite the finished header.
    if (auto st = w.write_out(); !st) return st;
    auto header = wav_header(w.data_bytes_, w.sample_rate_);
    if (::pwrite(w.fd_.get(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
        // A short write need not set errno; if it is zero, EIO makes sure an error is returned.
        return platform::error_from_errno(errno ? errno : EIO);
    }
    if (auto st = platform::rename_noreplace(w.temp_path_, w.final_path_); !st) return st;
    if (auto st = w.fd_.close(); !st) {
        // The samples are already under their final name; a failing close
        // still says they may not all have reached the disk.
        (void)platform::remove_file(w.final_path_);
        return st;
    }
    return {};
}

}  // namespace varnwick
