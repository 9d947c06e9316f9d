/*
 * Opens fonts through FreeType, tells whether a face has a character, and turns single glyphs into
 * straight-alpha pixels. Fonts named by path are mapped through one table, and FreeType reads
 * directly from those mappings, so a mapping has to outlive the faces opened on it. Drawing and
 * the lasting glyph test share a cache of open faces; the one-off test opens a face, closes it and
 * keeps only the answer. The caches are plain function statics without a lock, so callers must use
 * them from one thread at a time.
 */
#include "app/font_faces.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnwick {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kFreeFont = "/usr/share/fonts/truetype/freefont/";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/";
constexpr const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
constexpr const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

FaceSource file(std::string folder, const char* name = "", int index = 0) {
    FaceSource f;
    f.path = std::move(folder) + name;
    f.index = index;
    return f;
}

// A file as it was when mapped.
struct FileSeen {
    // A missing file leaves every field at its default, so two looks at a missing path compare
    // equal.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;

    // Device and inode tell a file swapped in by a rename; size and time tell one rewritten in
    // place.
    bool operator==(const FileSeen&) const = default;
};

FileSeen file_seen(const std::string& path) {
    FileSeen seen;
    struct stat st {};
    // The same rule as in read_font_file: a relative path counts as missing, whatever the working
    // folder holds.
    if (!std::filesystem::path(path).is_absolute() || ::stat(path.c_str(), &st) != 0) return seen;
    seen.exists = true;
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    seen.size = st.st_size;
    seen.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return seen;
}

struct MappedFile {
    FontFileData data;
    FileSeen seen;
};

// The font files mapped for the process, by path. A file replaced or
// removed since it was mapped is mapped again (or not at all); faces opened
// on the earlier mapping still read it, so it stays.
struct MappedFiles {
    std::map<std::string, MappedFile> current;
    // A move hands over only the pointer and the size, so a mapping put here keeps its address and
    // open faces go on reading it.
    std::vector<FontFileData> replaced;
};

MappedFiles& mapped_files() {
    static MappedFiles files;
    return files;
}

// An emoji as tall as the letters of a toolkit font of that size: the toolkit
// sizes fonts by ascender to descender, about 1.16 em for these faces.
constexpr float kEmSizeOfFontSize = 0.86f;

// Red goes in the lowest byte and alpha in the highest: white with alpha 128 becomes 0x80FFFFFF.
std::uint32_t pack_rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Started on first use and kept for the process. A failed start is remembered as nullptr, and
// new_face then returns nullptr too.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}

FT_Face new_face(const FaceSource& source) {
    FT_Face face = nullptr;
    if (library() != nullptr) {
        FT_Error error = 0;
        if (source.data != nullptr) {
            error = FT_New_Memory_Face(library(), source.data, static_cast<FT_Long>(source.size), source.index, &face);
        } else if (const FontFileData& file = face_file_data(source.path); !file.empty()) {
            error = FT_New_Memory_Face(library(), file.data(), static_cast<FT_Long>(file.size()), source.index, &face);
        } else {
            error = 1;
        }
        if (error != 0) face = nullptr;
    }
    return face;
}

// The index sets apart the faces of one collection, as in "a.ttc#0" and "a.ttc#5"; the pointer
// sets apart fonts in memory, whose paths are empty.
std::pair<std::string, const void*> face_key(const FaceSource& source) {
    return std::make_pair(source.path + "#" + std::to_string(source.index), static_cast<const void*>(source.data));
}

// Opened faces, for the whole process; nullptr remembers a face that failed.
FT_Face open_face(const FaceSource& source) {
    static std::map<std::pair<std::string, const void*>, FT_Face> faces;
    const auto key = face_key(source);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    return faces.emplace(key, new_face(source)).first->second;
}

GlyphImage gray_glyph(FT_Face face, FT_UInt index, float size) {
    GlyphImage image;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // This request type fits ascender to descender into the height, given in 1/64 pixel. The
    // fraction of the size is dropped first, so 14.7 asks for 14 * 64 = 896.
    request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(size)) * 64;
    if (FT_Request_Size(face, &request) != 0) return image;
    // Embedded bitmaps are skipped, so the glyph comes from its outline and is rendered to 8-bit
    // coverage below.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return image;
    FT_GlyphSlot slot = face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return image;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return image;
    image.width = static_cast<int>(bm.width);
    image.height = static_cast<int>(bm.rows);
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.advance = static_cast<float>(slot->advance.x) / 64.0f;
    image.rgba.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Rows are stepped by pitch, not width, since FreeType may pad them.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < image.width; ++x) {
            // White with the coverage as alpha lets the drawing code tint the glyph with the text
            // colour.
            image.rgba[static_cast<std::size_t>(y * image.width + x)] = pack_rgba(255, 255, 255, row[x]);
        }
    }
    return image;
}

// A colour bitmap (premultiplied BGRA at the face's one strike) averaged down
// to the size.
GlyphImage colour_glyph(FT_Face face, FT_UInt index, float size) {
    GlyphImage image;
    // A bitmap strike cannot be sized freely: it is selected as it is and the pixels are scaled
    // here.
    if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) return image;
    if (FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return image;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int ppem = face->size->metrics.y_ppem;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || ppem <= 0 || bm.width == 0 || bm.rows == 0) return image;
    // With size 20 and a strike of 100 pixels per em the scale is 17.2 / 100 = 0.172, so a bitmap
    // 136 wide becomes 23 wide.
    const float scale = size * kEmSizeOfFontSize / static_cast<float>(ppem);
    const int sw = static_cast<int>(bm.width);
    const int sh = static_cast<int>(bm.rows);
    // At least one pixel each way, so a tiny size still yields a cell to average into.
    image.width = std::max(1, static_cast<int>(std::lround(sw * scale)));
    image.height = std::max(1, static_cast<int>(std::lround(sh * scale)));
    image.left = static_cast<int>(std::lround(slot->bitmap_left * scale));
    image.top = static_cast<int>(std::lround(slot->bitmap_top * scale));
    image.advance = std::round(static_cast<float>(slot->advance.x) / 64.0f * scale);
    image.colored = true;
    const std::size_t cells = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // Four running sums for each target pixel, in the bitmap's order of blue, green, red, alpha.
    std::vector<std::uint32_t> sum(cells * 4, 0);
    std::vector<std::uint32_t> count(cells, 0);
    for (int y = 0; y < sh; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        // Each source row falls into one target row: when 100 rows shrink to 17, row 99 goes to 99
        // * 17 / 100 = 16, the last one.
        const int dy = std::min(image.height - 1, y * image.height / sh);
        for (int x = 0; x < sw; ++x) {
            const int dx = std::min(image.width - 1, x * image.width / sw);
            const std::size_t cell = static_cast<std::size_t>(dy * image.width + dx);
            for (int k = 0; k < 4; ++k) sum[cell * 4 + static_cast<std::size_t>(k)] += row[x * 4 + k];
            ++count[cell];
        }
    }
    image.rgba.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        // A cell that no source pixel fell into has zero sums; the divisor 1 leaves it transparent
        // instead of dividing by zero.
        const std::uint32_t n = std::max<std::uint32_t>(count[i], 1);
        // The average is taken while the colours are still premultiplied, so transparent pixels
        // add no colour to the edges. Alpha is divided out only afterwards: 64 at alpha 128
        // becomes 64 * 255 / 128 = 127.
        const std::uint32_t b = sum[i * 4] / n, g = sum[i * 4 + 1] / n, r = sum[i * 4 + 2] / n, a = sum[i * 4 + 3] / n;
        // The toolkit blends straight alpha.
        const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : std::min<std::uint32_t>(255, c * 255 / a); };
        image.rgba[i] = pack_rgba(straight(r), straight(g), straight(b), a);
    }
    return image;
}

}  // namespace

// The lists are built on the first call and live for the process, so the returned span stays
// valid. Their order is the order of preference.
std::span<const FaceSource> fallback_faces(FallbackSet set) {
    static const std::vector<FaceSource> regular = {file(kDejaVu, "DejaVuSans.ttf"), file(kFreeFont, "FreeSans.ttf"),
                                                    file(kNotoCjk, "NotoSansCJK-Regular.ttc"), file(kDroid)};
    // Bold and mono go on to regular faces after their own, so a character found only there still
    // has a face to come from.
    static const std::vector<FaceSource> bold = {
        file(kDejaVu, "DejaVuSans-Bold.ttf"), file(kNotoCjk, "NotoSansCJK-Bold.ttc"),
        file(kFreeFont, "FreeSansBold.ttf"),  file(kDejaVu, "DejaVuSans.ttf"),
        file(kFreeFont, "FreeSans.ttf"),      file(kDroid)};
    static const std::vector<FaceSource> mono = {file(kDejaVu, "DejaVuSansMono.ttf"),
                                                 file(kFreeFont, "FreeMono.ttf"),
                                                 file(kDejaVu, "DejaVuSans.ttf"),
                                                 file(kFreeFont, "FreeSans.ttf"),
                                                 file(kNotoCjk, "NotoSansCJK-Regular.ttc", 5),
                                                 file(kDroid)};
    switch (set) {
        case FallbackSet::Bold:
            return bold;
        case FallbackSet::Mono:
            return mono;
        case FallbackSet::Regular:
            break;
    }
    return regular;
}

const FaceSource& emoji_face() {
    static const FaceSource face = file(kEmoji);
    return face;
}

const FaceSource& control_picture_face(FallbackSet set) {
    static const FaceSource sans = file(kFreeFont, "FreeSans.ttf");
    static const FaceSource mono = file(kFreeFont, "FreeMono.ttf");
    return set == FallbackSet::Mono ? mono : sans;
}

// FreeType returns glyph index 0 for a character the face lacks. The face stays open in the cache,
// ready for render_glyph.
bool face_has_glyph(const FaceSource& face, char32_t code_point) {
    FT_Face f = open_face(face);
    return f != nullptr && FT_Get_Char_Index(f, code_point) != 0;
}

// Opens through new_face rather than open_face, because the face is closed again here and a cached
// one would be left dangling. Failures are remembered as false.
bool face_maps(const FaceSource& source, char32_t code_point) {
    static std::map<std::pair<std::pair<std::string, const void*>, char32_t>, bool> known;
    const auto key = std::make_pair(face_key(source), code_point);
    if (auto it = known.find(key); it != known.end()) return it->second;
    FT_Face face = new_face(source);
    const bool maps = face != nullptr && FT_Get_Char_Index(face, code_point) != 0;
    if (face != nullptr) FT_Done_Face(face);
    return known.emplace(key, maps).first->second;
}

// The source is left null and empty, so its destructor unmaps nothing and the mapping has one
// owner.
FontFileData::FontFileData(FontFileData&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FontFileData& FontFileData::operator=(FontFileData&& other) noexcept {
    if (this != &other) {
        // Takes over the old mapping and unmaps it at the end of this block; the check above keeps
        // self-assignment from losing the data.
        FontFileData gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

FontFileData::~FontFileData() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

FontFileData read_font_file(const std::string& path) {
    // A Windows path is relative on this host: never pick up a file of that
    // name from the working folder.
    if (!std::filesystem::path(path).is_absolute()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    void* mapped = MAP_FAILED;
    // A length of zero is refused by mmap, and folders or devices are not font data, so these end
    // as an empty result.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    // The mapping outlives the descriptor, which is already closed here.
    if (mapped == MAP_FAILED) return {};
    return FontFileData(static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(st.st_size));
}

void FontFileData::release_pages() const {
    if (data_ != nullptr) ::madvise(const_cast<unsigned char*>(data_), size_, MADV_DONTNEED);
}

// Looks at the file on every call and maps it only when the path is new or its state has changed.
// A file that exists but cannot be read is remembered as empty until that state changes. Map
// entries do not move, so the reference stays valid, but a later call for the same path may put
// another mapping behind it.
const FontFileData& face_file_data(const std::string& path) {
    MappedFiles& files = mapped_files();
    const FileSeen now = file_seen(path);
    auto [it, added] = files.current.try_emplace(path);
    MappedFile& file = it->second;
    if (!added && file.seen == now) return file.data;
    // The old mapping is moved away before the assignment below, which would otherwise unmap it
    // under the faces still open on it.
    if (!file.data.empty()) files.replaced.push_back(std::move(file.data));
    file.data = now.exists ? read_font_file(path) : FontFileData{};
    file.seen = now;
    return file.data;
}

void release_font_file_pages() {
    const MappedFiles& files = mapped_files();
    for (const auto& [path, file] : files.current) file.data.release_pages();
    for (const FontFileData& data : files.replaced) data.release_pages();
}

GlyphImage render_glyph(const FaceSource& source, char32_t code_point, float size) {
    FT_Face face = open_face(source);
    if (face == nullptr) return {};
    const FT_UInt index = FT_Get_Char_Index(face, code_point);
    if (index == 0) return {};
    // Only a colour face without outlines takes the bitmap path; a scalable one is drawn as gray
    // coverage.
    if (FT_HAS_COLOR(face) && !FT_IS_SCALABLE(face)) return colour_glyph(face, index, size);
    return gray_glyph(face, index, size);
}

}  // namespace varnwick
