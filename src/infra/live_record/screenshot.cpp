/*
 * Encodes a captured picture as a PNG in memory and gives the same bytes to the clipboard and, if
 * a folder is set, to a file. A capture or encoding error ends the work with one message, but a
 * failed clipboard copy does not keep the file from being written.
 */
#include "infra/live_record/screenshot.hpp"

#include <time.h>

#include <fmt/format.h>

#include "infra/imgconv/image_encoders.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// Acts as a seekable file for the encoder while growing a string. Writing 4 bytes at position 98
// of 100 extends it to 102; at position 8 they overwrite and the length stays. A seek beyond the
// end leaves zero bytes in the gap at the next write.
class PngBytesSink final : public ImageSink {
public:
    std::string bytes;
    Status write(std::span<const std::uint8_t> data) override {
        if (position_ + data.size() > bytes.size()) bytes.resize(position_ + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += data.size();
        return {};
    }
    Status seek(std::uint64_t position) override {
        position_ = position;
        return {};
    }
    std::uint64_t position() const override { return position_; }
    std::uint64_t length() const override { return bytes.size(); }

private:
    std::uint64_t position_ = 0;
};

}  // namespace

Result<std::string> live_screenshot_png(const Picture& picture) {
    // Widened to size_t before multiplying, so the product is not cut to a narrower type: 384 by
    // 272 needs 417,792 bytes. A zero side is refused even though an empty pixel array would match
    // it.
    if (picture.width == 0 || picture.height == 0 ||
        picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
        return Error(ErrorKind::InvalidData, msg("The pixel count does not match the picture size"));
    }
    PngBytesSink sink;
    if (auto st = encode_png(picture, nullptr, true, 0, EmbeddedMetadata{}, sink); !st) return st.error();
    return std::move(sink.bytes);
}

std::string capture_time_text(std::chrono::system_clock::time_point at) {
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(at);
    // The cast rounds toward zero, which is upward before 1970: 0.25 s before the epoch becomes 0.
    // Stepping back to -1 gives 750 ms and keeps the milliseconds within 0 to 999.
    if (seconds > at) seconds -= std::chrono::seconds(1);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    time_t t = std::chrono::system_clock::to_time_t(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return fmt::format("{}.{:03}", text, millis);
}

Message live_screenshot_result(const Result<Picture, std::string>& captured,
                                   const std::optional<std::string>& save_folder,
                                   const PutPngOnClipboard& put_on_clipboard,
                                   std::chrono::system_clock::time_point now) {
    // The capture's reason comes worded by the interface.
    if (!captured) return msg("Screen shot failed: {}", Message::outside(captured.error()));
    auto png = live_screenshot_png(captured.value());
    if (!png) return msg("Screen shot failed: {}", png.error().message);

    Message message;
    // Passed as a copy, because the file below still needs the bytes.
    if (auto st = put_on_clipboard(*png); st) {
        message = msg("Screen shot copied");
    } else {
        message = msg("Clipboard copy failed: {}", st.error().message);
    }
    if (save_folder) {
        std::string path = *save_folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += fmt::format("C64_{}.png", capture_time_text(now));
        auto st = platform::safe_write_bytes(path, platform::SafeWriteOptions::capture(), *png);
        message += Message::outside(". ");
        message += st ? msg("Saved to {}", path) : msg("Could not save PNG: {}", st.error().message);
    }
    return message;
}

}  // namespace varnwick
