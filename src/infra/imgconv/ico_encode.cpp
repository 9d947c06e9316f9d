// ICO holding one PNG entry (the form icons of 256 a side take).
#include <cmath>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

// Holds the finished PNG in memory, because the ICO header must state the PNG's byte size before
// the PNG itself is written to the real sink.
class BufferSink final : public ImageSink {
public:
    Status write(std::span<const std::uint8_t> bytes) override {
        // Grows only when the write passes the end, so a write after seeking back overwrites bytes
        // in place. After a seek beyond the end, resize fills the gap with zeros.
        if (position_ + bytes.size() > bytes_.size()) bytes_.resize(position_ + bytes.size());
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += bytes.size();
        return {};
    }
    Status seek(std::uint64_t position) override {
        position_ = position;
        return {};
    }
    std::uint64_t position() const override { return position_; }
    std::uint64_t length() const override { return bytes_.size(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, and put16 writes the low byte first, so 22 becomes the bytes 22, 0, 0, 0.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

Status encode_ico(const Picture& picture, ImageSink& sink) {
    Picture sized;
    const Picture* icon = &picture;
    if (picture.width > 256 || picture.height > 256) {
        // The smaller ratio makes both sides fit: 1024 × 512 gives min(0.25, 0.5) and becomes 256
        // × 128. The floor of 1 below keeps a thin picture alive, as 2000 × 1 would otherwise
        // round to height 0.
        const double factor = std::min(256.0 / picture.width, 256.0 / picture.height);
        const auto w = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.width * factor)));
        const auto h = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.height * factor)));
        sized = reduce_picture(picture, w, h);
        icon = &sized;
    }
    BufferSink png;
    // Alpha is kept whatever the source had, which matches the 32 bits per pixel stated in the
    // header.
    if (Status s = encode_png(*icon, nullptr, true, 1, {}, png); !s) return s;
    std::vector<std::uint8_t> head;
    put16(head, 0);  // reserved
    put16(head, 1);  // icon
    put16(head, 1);  // one entry
    // A side has one byte, where 256 does not fit; the format reads 0 as 256.
    head.push_back(static_cast<std::uint8_t>(icon->width == 256 ? 0 : icon->width));
    head.push_back(static_cast<std::uint8_t>(icon->height == 256 ? 0 : icon->height));
    head.push_back(0);  // no palette
    head.push_back(0);
    put16(head, 1);   // planes
    put16(head, 32);  // bits per pixel
    put32(head, static_cast<std::uint32_t>(png.bytes().size()));
    // Six bytes of file header plus one 16-byte entry make 22. Another field or entry would move
    // this offset.
    put32(head, 22);  // the entry's data follows this header
    if (Status s = sink.write(head); !s) return s;
    return sink.write(png.bytes());
}

}  // namespace varnwick
