/*
 * Finds the sequence parameter set in an HEVC configuration record and reads its fields up to the
 * conformance window, giving the coded size and the cropped one. The fields have variable lengths
 * and no index, so those before the size must be consumed exactly and in order. Read failures are
 * remembered by the bit reader and tested once at the end.
 */
#include "infra/preview/hevc_sps.hpp"

#include <vector>

namespace varnwick {
namespace {

// The NAL unit type of a sequence parameter set in HEVC.
constexpr std::uint8_t kSpsType = 33;

class Bits {
public:
    explicit Bits(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Most significant bit first. When skip asks for more than 32 bits, the older ones are shifted
    // out, which does no harm as the value is dropped.
    std::uint32_t read(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bytes_.size() * 8) {
                bad_ = true;
                return 0;
            }
            v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    void skip(int n) { (void)read(n); }
    // Exp-Golomb code; values beyond 32 bits mark the reader bad.
    std::uint32_t ue() {
        // Counts the zeros before the first 1, then reads as many bits again: 00101 has two zeros,
        // so it gives 4 - 1 + 1 = 4. Past the end read returns 0, and the bad_ test is what stops
        // the loop there.
        int zeros = 0;
        while (read(1) == 0) {
            if (bad_ || ++zeros > 31) {
                bad_ = true;
                return 0;
            }
        }
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + read(zeros));
    }
    bool ok() const { return !bad_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

// The NAL unit's payload with the emulation prevention bytes taken out.
std::vector<std::uint8_t> payload_of(std::span<const std::uint8_t> nal) {
    // The first two bytes are the NAL header; find_sps passes on units longer than that. A 3 after
    // two zeros is dropped, so 00 00 03 01 becomes 00 00 01.
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (std::uint8_t b : nal.subspan(2)) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::optional<std::span<const std::uint8_t>> find_sps(std::span<const std::uint8_t> hvcc) {
    // 22 fixed bytes and the array count. After them come arrays of a type byte, a 16-bit count
    // and units prefixed with a 16-bit length; each step checks what is left before reading.
    if (hvcc.size() < 23) return std::nullopt;
    std::size_t p = 22;
    const unsigned arrays = hvcc[p++];
    for (unsigned a = 0; a < arrays; ++a) {
        if (hvcc.size() - p < 3) return std::nullopt;
        const unsigned type = hvcc[p] & 0x3f;
        const unsigned count = (hvcc[p + 1] << 8) | hvcc[p + 2];
        p += 3;
        for (unsigned n = 0; n < count; ++n) {
            if (hvcc.size() - p < 2) return std::nullopt;
            const std::size_t length = (std::size_t{hvcc[p]} << 8) | hvcc[p + 1];
            p += 2;
            if (hvcc.size() - p < length) return std::nullopt;
            if (type == kSpsType && length > 2) return hvcc.subspan(p, length);
            p += length;
        }
    }
    return std::nullopt;
}

void skip_profile_tier_level(Bits& b, std::uint32_t sub_layers) {
    b.skip(88);  // general profile
    b.skip(8);   // general level
    std::vector<std::pair<bool, bool>> present(sub_layers);
    for (auto& p : present) {
        p.first = b.read(1) != 0;
        p.second = b.read(1) != 0;
    }
    if (sub_layers > 0) {
        // When there are sub-layers, the flag pairs are padded to eight: with 2 sub-layers, two
        // pairs are read and six skipped.
        for (std::uint32_t i = sub_layers; i < 8; ++i) b.skip(2);
    }
    for (const auto& p : present) {
        if (p.first) b.skip(88);
        if (p.second) b.skip(8);
    }
}

}  // namespace

std::optional<HevcPictureSize> hevc_picture_size(std::span<const std::uint8_t> hvcc) {
    auto sps = find_sps(hvcc);
    if (!sps) return std::nullopt;
    Bits b(payload_of(*sps));
    b.skip(4);  // video parameter set id
    const std::uint32_t sub_layers = b.read(3);
    b.skip(1);
    skip_profile_tier_level(b, sub_layers);
    b.ue();  // sequence parameter set id
    const std::uint32_t chroma = b.ue();
    bool separate_planes = false;
    // This bit exists for chroma format 3 alone; reading it otherwise would shift the fields after
    // it.
    if (chroma == 3) separate_planes = b.read(1) != 0;
    HevcPictureSize size;
    size.coded_width = b.ue();
    size.coded_height = b.ue();
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (b.read(1)) {
        left = b.ue();
        right = b.ue();
        top = b.ue();
        bottom = b.ue();
    }
    if (!b.ok() || chroma > 3) return std::nullopt;
    const bool subsampled = !separate_planes && (chroma == 1 || chroma == 2);
    // The window's offsets count in chroma units. For format 1 both units are 2, so a coded height
    // of 1088 with a bottom offset of 4 gives 1088 - 8 = 1080. Format 2 halves the width alone.
    const std::uint64_t unit_x = subsampled ? 2 : 1, unit_y = !separate_planes && chroma == 1 ? 2 : 1;
    const std::uint64_t crop_x = unit_x * (left + right), crop_y = unit_y * (top + bottom);
    // Keeps the subtractions below from wrapping and also refuses a coded side of 0.
    if (crop_x >= size.coded_width || crop_y >= size.coded_height) return std::nullopt;
    size.width = static_cast<std::uint32_t>(size.coded_width - crop_x);
    size.height = static_cast<std::uint32_t>(size.coded_height - crop_y);
    return size;
}

}  // namespace varnwick
