#pragma once
// Font faces behind the built-in ones: the system fonts that hold the scripts,
// symbols and emoji of names (found through FreeType, opened once per
// process), and single glyphs drawn from them for the private characters of
// the text bridge, which the toolkit's own font builder cannot reach.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnwick {

// A font file, or font data in memory, and the face inside it.
struct FaceSource {
    std::string path;                     // empty for data in memory
    const unsigned char* data = nullptr;  // set for data in memory
    std::size_t size = 0;
    int index = 0;  // face of a collection (.ttc)
};

// The system faces tried for characters the built-in faces lack, in order.
enum class FallbackSet : std::uint8_t { Regular, Bold, Mono };
std::span<const FaceSource> fallback_faces(FallbackSet set);
// The colour emoji face (Noto Color Emoji), tried first for code points above
// U+FFFF.
const FaceSource& emoji_face();
// The faces that carry the control pictures U+2400..U+2421.
const FaceSource& control_picture_face(FallbackSet set);

// Whether the face exists and maps the code point to a glyph.
bool face_has_glyph(const FaceSource& face, char32_t code_point);
// The same without keeping the face open (the answer is kept): for a face
// asked once, which may never draw. A compressed face is unpacked whole in
// memory while open.
bool face_maps(const FaceSource& face, char32_t code_point);

// A font file mapped read-only. Only the pages the font builder reads (the
// tables and the glyphs of the characters baked) become resident, and they
// are the page cache's own, shared with every other program using the font;
// a copy read into memory would be resident whole, and zero-filled first.
class FontFileData {
public:
    FontFileData() = default;
    FontFileData(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    FontFileData(FontFileData&& other) noexcept;
    FontFileData& operator=(FontFileData&& other) noexcept;
    FontFileData(const FontFileData&) = delete;
    FontFileData& operator=(const FontFileData&) = delete;
    ~FontFileData();

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Gives back the pages read so far; the data stays valid, and a page
    // read again comes back from the page cache.
    void release_pages() const;

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The whole file at an absolute path; empty when unreadable.
FontFileData read_font_file(const std::string& path);

// The whole file of a face, mapped once and kept for the process: the
// atlas's bakes and the faces opened by path (face_has_glyph, render_glyph)
// all read the one mapping. A file replaced since is mapped again; the
// earlier mapping stays valid. Empty when unreadable.
const FontFileData& face_file_data(const std::string& path);
// Gives back the pages of every file face_file_data mapped: a bake reads
// the glyphs of every character it takes, and the atlas needs none of them
// once baked.
void release_font_file_pages();

// One glyph as pixels: straight-alpha RGBA rows, placed like the toolkit
// places its own glyphs (left and top from the pen on the baseline).
struct GlyphImage {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    float advance = 0;
    bool colored = false;
    std::vector<std::uint32_t> rgba;  // IM_COL32 layout, width × height
};

// The glyph of the code point from the face at a toolkit font size in pixels;
// colour bitmap faces are scaled to that size. Empty image when the face
// lacks the glyph.
GlyphImage render_glyph(const FaceSource& face, char32_t code_point, float size);

}  // namespace varnwick
