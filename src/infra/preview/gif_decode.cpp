// GIF through giflib: the first frame placed on the logical screen, the rest
// of the screen transparent. Later frames are never read, nor is the file
// beyond the first frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

// giflib calls this whenever it needs more bytes; UserData is the SourceReader pointer given to
// DGifOpen. A length of zero or less returns early, because the cast to size_t would turn a
// negative value into a huge request.
int read_source(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<SourceReader*>(gif->UserData);
    if (length <= 0) return 0;
    return static_cast<int>(in->read({out, static_cast<std::size_t>(length)}));
}

// Deleter for the unique_ptr in decode_gif, so that each early return closes the decoder. The
// close error is dropped: the result is settled by then.
struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// GifErrorString gives null for a code it doesn't know, and a std::string can't be built from
// null, hence the general text.
Error library_error(int code) {
    const char* text = GifErrorString(code);
    if (!text) return Error(ErrorKind::InvalidData, msg("GIF decoding failed"));
    return Error(ErrorKind::InvalidData, std::string(text));
}

}  // namespace

// Walks the records until the first image and returns from inside the loop. The reader is declared
// before the decoder that keeps a pointer to it, so it is destroyed after it. A failed row
// discards the whole picture; no partial result is returned.
Result<Picture> decode_gif(ImageSource& source, const DecodeLimits& limits) {
    SourceReader input(source);
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, read_source, &error));
    if (!gif) return source.failure_or(library_error(error));
    auto gif_error = [&source](int code) { return source.failure_or(library_error(code)); };
    // Pixel indexes are unsigned bytes, so -1 matches none of them and no pixel is skipped until
    // an extension names a transparent index.
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gif_error(gif->Error);
        if (record == TERMINATE_RECORD_TYPE) return Error(ErrorKind::InvalidData, msg("GIF file has no image"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_error(gif->Error);
            // giflib puts the length byte at block[0], so the data starts at block[1]: its low bit
            // says that a transparent index is present, and block[4] holds it. The bytes 04 01 0A
            // 00 07 give index 7. The length test comes first because a shorter block has no
            // block[4].
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            // The remaining sub-blocks must be read up to the null block, or the next record type
            // would be taken from the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_error(gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        // Fills gif->Image and prepares the decoder for the pixel data, so it has to come before
        // the first DGifGetLine.
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
        const GifImageDesc& frame = gif->Image;
        if (frame.Width <= 0 || frame.Height <= 0) return Error(ErrorKind::InvalidData, msg("GIF frame has no pixels"));
        // The frame's own colour table takes precedence over the screen's.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours || !colours->Colors) return Error(ErrorKind::InvalidData, msg("GIF frame has no colour table"));
        // The screen holds the frame; a screen smaller than the frame's extent grows to it.
        const std::uint64_t right = std::uint64_t(std::max(frame.Left, 0)) + std::uint64_t(frame.Width);
        const std::uint64_t bottom = std::uint64_t(std::max(frame.Top, 0)) + std::uint64_t(frame.Height);
        // A screen 10 wide with a frame 5 wide at left 8 gives right = 13, so the picture becomes
        // 13 wide. The sums are 64-bit and can't overflow before the limits are checked.
        const std::uint64_t width = std::max<std::uint64_t>(std::max(gif->SWidth, 0), right);
        const std::uint64_t height = std::max<std::uint64_t>(std::max(gif->SHeight, 0), bottom);
        // Must come before Picture::blank, which allocates for this size.
        if (Status s = check_decode_limits(width, height, limits); !s) return std::move(s).take_error();
        Picture picture = Picture::blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
        // Writes the decoded line at its place on the screen, four bytes per pixel. With width 13,
        // left 8 and top 2, row 1 starts at byte (3 * 13 + 8) * 4 = 188.
        auto put_row = [&](int row) {
            const std::size_t y = static_cast<std::size_t>(std::max(frame.Top, 0) + row);
            std::uint8_t* out =
                picture.rgba.data() + (y * width + static_cast<std::size_t>(std::max(frame.Left, 0))) * 4;
            for (int x = 0; x < frame.Width; ++x, out += 4) {
                const int index = line[static_cast<std::size_t>(x)];
                // Transparent pixels keep what the blank picture holds. So do indexes beyond the
                // colour table, which would otherwise read past its end.
                if (index == transparent || index >= colours->ColorCount) continue;
                const GifColorType& c = colours->Colors[index];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = 255;
            }
        };
        // giflib hands out lines in file order; the row number just says where the line goes. The
        // one line buffer is reused, so a row is placed before the next is read.
        auto read_row = [&](int row) -> Status {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
            put_row(row);
            return {};
        };
        if (frame.Interlace) {
            // The four passes together visit each row once. For a height of 10 they are rows 0 and
            // 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kStart[pass]; row < frame.Height; row += kStep[pass])
                    if (Status s = read_row(row); !s) return std::move(s).take_error();
        } else {
            for (int row = 0; row < frame.Height; ++row)
                if (Status s = read_row(row); !s) return std::move(s).take_error();
        }
        return picture;
    }
}

}  // namespace varnwick
