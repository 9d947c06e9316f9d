#include "app/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/bidi_text.hpp"
#include "app/font_faces.hpp"
#include "app/text_bridge.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

// Latin, Cyrillic and the punctuation, arrows and marks the texts use.
constexpr ImWchar text_ranges[] = {
    0x0020, 0x017F,  // Basic Latin, Latin-1 (« » · £), Latin Extended-A
    0x0400, 0x045F,  // Cyrillic
    0x0490, 0x0491,  // Ґ ґ
    0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
    0x2030, 0x203A,  // per mille, ‹ ›
    0x20AC, 0x20AC,  // €
    0x2116, 0x2116,  // №
    0x2122, 0x2122,  // ™
    0x2190, 0x2199,  // arrows
    0x21B5, 0x21B5,  // ↵
    0x2212, 0x2212,  // −
    0x2260, 0x2260,  // ≠
    0x2264, 0x2265,  // ≤ ≥
    0x2318, 0x2318,  // ⌘
    0x25B2, 0x25BC,  // ▲ ▶ ▼
    0x25CB, 0x25CB,  // ○
    0x25CF, 0x25CF,  // ●
    0x2713, 0x2713,  // ✓
    0x2715, 0x2716,  // ✕
    0,
};

// Characters of Commodore disk directories and hex dumps.
constexpr ImWchar disk_ranges[] = {
    0x0020, 0x007E, 0x00A3, 0x00A3, 0x03C0, 0x03C0, 0x2022, 0x2022, 0x2190, 0x2191, 0x2500, 0x2500,
    0x2502, 0x2502, 0x250C, 0x250C, 0x2510, 0x2510, 0x2514, 0x2514, 0x2518, 0x2518, 0x251C, 0x251C,
    0x2524, 0x2524, 0x252C, 0x252C, 0x2534, 0x2534, 0x253C, 0x253C, 0x256D, 0x2573, 0x2581, 0x2584,
    0x258C, 0x258F, 0x2592, 0x2592, 0x2594, 0x2598, 0x259A, 0x259A, 0x259D, 0x259D, 0x25CB, 0x25CB,
    0x25E4, 0x25E5, 0x2660, 0x2660, 0x2663, 0x2663, 0x2665, 0x2666, 0,
};

// The monospace fallback behind the disk font covers both lists.
constexpr ImWchar mono_ranges[] = {
    0x0020, 0x017F, 0x0400, 0x045F, 0x0490, 0x0491, 0x03C0, 0x03C0, 0x2010, 0x2027, 0x2030,
    0x203A, 0x20AC, 0x20AC, 0x2116, 0x2116, 0x2190, 0x2199, 0x2212, 0x2212, 0x2260, 0x2260,
    0x2264, 0x2265, 0x2500, 0x25FF, 0x2660, 0x2667, 0x2713, 0x2713, 0,
};

// U+FFFD, which stray bytes and characters no face has show, is not baked:
// each font holds it outside its index as the toolkit's fallback glyph (see
// finish_index). Baked, it would make the index of every font 64K characters
// long, six bytes each.
constexpr char32_t kReplacement = 0xFFFD;

// Control characters in names are shown as their pictures.
constexpr ImWchar control_picture_ranges[] = {0x2400, 0x2421, 0};

constexpr float proportional_sizes[] = {10, 10.5f, 11, 11.5f, 12, 12.5f, 13, 13.5f, 14, 14.5f, 15, 16, 18, 20, 22, 26};
constexpr float mono_sizes[] = {11, 12, 13, 13.5f, 14};
constexpr float disk_sizes[] = {12, 13, 14, 16};

// One shape of a legacy symbol: a rectangle in eighths of the cell, solid
// or a 50 % checker (medium shade).
struct Box {
    std::uint8_t x0, y0, x1, y1;
    bool shade = false;
};
struct LegacyGlyph {
    char32_t code_point;
    Box boxes[2];
    int count;
};
constexpr LegacyGlyph legacy_glyphs[] = {
    {0x1FB70, {{1, 0, 2, 8}}, 1},
    {0x1FB71, {{2, 0, 3, 8}}, 1},
    {0x1FB72, {{3, 0, 4, 8}}, 1},
    {0x1FB74, {{5, 0, 6, 8}}, 1},
    {0x1FB75, {{6, 0, 7, 8}}, 1},
    {0x1FB76, {{0, 1, 8, 2}}, 1},
    {0x1FB77, {{0, 2, 8, 3}}, 1},
    {0x1FB78, {{0, 3, 8, 4}}, 1},
    {0x1FB7A, {{0, 5, 8, 6}}, 1},
    {0x1FB7B, {{0, 6, 8, 7}}, 1},
    {0x1FB7C, {{0, 0, 1, 8}, {0, 7, 8, 8}}, 2},
    {0x1FB7D, {{0, 0, 1, 8}, {0, 0, 8, 1}}, 2},
    {0x1FB7E, {{7, 0, 8, 8}, {0, 0, 8, 1}}, 2},
    {0x1FB7F, {{7, 0, 8, 8}, {0, 7, 8, 8}}, 2},
    {0x1FB82, {{0, 0, 8, 2}}, 1},
    {0x1FB83, {{0, 0, 8, 3}}, 1},
    {0x1FB87, {{6, 0, 8, 8}}, 1},
    {0x1FB88, {{5, 0, 8, 8}}, 1},
    {0x1FB8C, {{0, 0, 4, 8, true}}, 1},
    {0x1FB8F, {{0, 4, 8, 8, true}}, 1},
};
constexpr char32_t legacy_private_base = 0xE000;

struct Baked {
    float size;
    std::size_t index;  // of the size in baked_sizes()
    ImFont* font;
};
using FontKey = std::pair<int, std::size_t>;  // family, index of the size

// The characters one baked font takes beyond its ranges, drawn by us into the
// atlas's spare area; kept across bakes of the same atlas.
struct GlyphWants {
    std::vector<ImWchar> chars;  // in the order asked for; a toolkit character each
    std::size_t placed = 0;      // how many of them the atlas holds
    std::vector<std::uint64_t> asked;

    bool ask(ImWchar c) {
        if (asked.empty()) asked.resize(0x10000 / 64);
        std::uint64_t& word = asked[c / 64];
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        const bool before = (word & bit) != 0;
        word |= bit;
        return !before;
    }
};

// The atlas's spare area, filled shelf by shelf (rows of glyphs).
struct SpareArea {
    int rect = -1;
    int height = 0;
    int x = 0, y = 0, shelf = 0;  // next free place, height of the current row
};

// The sizes the first frames of the main window, the titles of its dialogs
// and the live view's pictured keyboard draw with; any other size is baked
// when first drawn, and that bakes every face of every family again between
// two frames (70 ms and more with a software renderer on a busy machine), so
// the common ones come at once.
constexpr float start_proportional[] = {11.5f, 12, 13, 13.5f, 14, 14.5f};
constexpr float start_semibold[] = {10, 11.5f, 12, 13, 14, 15, 18};
constexpr float start_monospace[] = {11};
constexpr std::span<const float> start_sizes[] = {start_proportional, start_semibold, start_monospace, {}};

struct Registry {
    std::vector<Baked> families[4];  // by size, the sizes baked so far
    std::uint32_t wanted_sizes[4] = {};  // bit i: baked_sizes()[i] is (to be) baked
    bool sizes_pending = false;
    std::map<FontKey, GlyphWants> wants;
    std::unordered_map<const ImFont*, FontKey> keys;
    SpareArea spare;
    // The replacement mark of each baked font, drawn into the spare area; the
    // font's fallback glyph points here.
    std::unordered_map<const ImFont*, ImFontGlyph> replacements;
    // Eight rows of glyphs of the usual sizes (a few hundred characters of
    // names); it doubles when full.
    int spare_height = 128;
    std::string user_font;
    bool pending = false;
    std::size_t builds = 0;
    bool colour = false;  // a colour glyph was placed: bakes come out in RGBA
    std::size_t growths = 0;
    std::size_t glyphs_asked = 0;
};
// The baked fonts of every atlas; lookups use the atlas of the current
// context, else the atlas loaded last.
std::map<const ImFontAtlas*, Registry> g_registries;
const ImFontAtlas* g_last_atlas = nullptr;

const Registry* registry_for(const ImFontAtlas* atlas) {
    auto it = g_registries.find(atlas);
    return it == g_registries.end() ? nullptr : &it->second;
}

// A context draws only with fonts of its own atlas (their glyphs live in its
// texture); a context whose atlas was never loaded keeps the toolkit's font.
const ImFontAtlas* current_atlas() {
    if (ImGui::GetCurrentContext() != nullptr) {
        const ImFontAtlas* own = ImGui::GetIO().Fonts;
        return registry_for(own) != nullptr ? own : nullptr;
    }
    return g_last_atlas;
}
std::function<void()> g_texture_hook;
std::function<void(int, int, int, int)> g_texture_region_hook;

struct ScopeEntry {
    ImFont* font;
    float scale;
};
std::vector<ScopeEntry> g_scopes;

struct Source {
    const unsigned char* data;
    std::size_t size;
    const ImWchar* ranges;
    int index = 0;     // face of a collection
    std::string path;  // the file the data was read from; empty for the built-in faces
};

// A font file read from disk, mapped for the process.
struct FaceFile {
    const FontFileData* data = nullptr;
    std::string path;

    explicit operator bool() const { return data != nullptr; }
    Source source(const ImWchar* ranges) const { return Source{data->data(), data->size(), ranges, 0, path}; }
};

ImFont* add_family_font(ImFontAtlas* atlas, const std::vector<Source>& sources, float size, ImFont* font = nullptr) {
    for (const Source& s : sources) {
        ImFontConfig cfg;
        // Handed over as owned, the atlas takes the pointer as it is; told it
        // is not, it would copy the whole face for every size. The faces stay
        // ours (built in, or files mapped for the process), shared by every
        // size.
        cfg.FontData = const_cast<unsigned char*>(s.data);
        cfg.FontDataSize = static_cast<int>(s.size);
        cfg.FontDataOwnedByAtlas = true;
        cfg.SizePixels = size;
        cfg.GlyphRanges = s.ranges;
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.FontNo = s.index;
        // No colour from the faces themselves: the atlas is baked in one
        // byte a pixel (a quarter of RGBA, here and in the driver's copy);
        // colour glyphs are drawn by place_glyph, which turns it into RGBA.
        ImFont* f = atlas->AddFont(&cfg);
        atlas->ConfigData.back().FontDataOwnedByAtlas = false;
        if (font == nullptr) font = f;
    }
    return font;
}

int floor_int(float v) { return static_cast<int>(std::floor(v)); }

void put_pixel(ImFontAtlas* atlas, int x, int y, std::uint32_t rgba) {
    const int at = y * atlas->TexWidth + x;
    if (atlas->TexPixelsAlpha8 != nullptr) atlas->TexPixelsAlpha8[at] = static_cast<unsigned char>(rgba >> 24);
    if (atlas->TexPixelsRGBA32 != nullptr) atlas->TexPixelsRGBA32[at] = rgba;
}

void paint_legacy(ImFontAtlas* atlas, const ImFontAtlasCustomRect& r, const LegacyGlyph& g) {
    for (int i = 0; i < g.count; ++i) {
        const Box& b = g.boxes[i];
        const int x0 = floor_int(b.x0 * r.Width / 8.0f + 0.5f), x1 = floor_int(b.x1 * r.Width / 8.0f + 0.5f);
        const int y0 = floor_int(b.y0 * r.Height / 8.0f + 0.5f), y1 = floor_int(b.y1 * r.Height / 8.0f + 0.5f);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (b.shade && ((x + y) & 1) != 0) continue;
                put_pixel(atlas, r.X + x, r.Y + y, IM_COL32_WHITE);
            }
        }
    }
}

std::vector<Source> embedded(std::string_view name, const ImWchar* ranges) {
    std::vector<Source> out;
    for (const EmbeddedFont& f : embedded_fonts()) {
        if (name == f.name) out.push_back(Source{f.data, f.size, ranges, 0, {}});
    }
    return out;
}

FallbackSet fallback_set(FontFamily family) {
    switch (family) {
        case FontFamily::Semibold:
            return FallbackSet::Bold;
        case FontFamily::Monospace:
        case FontFamily::DiskMono:
            return FallbackSet::Mono;
        case FontFamily::Proportional:
            break;
    }
    return FallbackSet::Regular;
}

// The face that gives a character we draw ourselves: emoji first for the
// planes above the first, the family's faces first for the rest.
const FaceSource* drawing_face(FallbackSet set, char32_t code_point) {
    if (code_point > 0xFFFF && face_has_glyph(emoji_face(), code_point)) return &emoji_face();
    for (const FaceSource& f : fallback_faces(set)) {
        if (face_has_glyph(f, code_point)) return &f;
    }
    if (face_has_glyph(emoji_face(), code_point)) return &emoji_face();
    return nullptr;
}

// Drawn glyphs are kept for the process: rebuilding the atlas does not draw
// them again.
const GlyphImage& drawn_glyph(FallbackSet set, float size, char32_t code_point) {
    static std::map<std::tuple<int, float, char32_t>, GlyphImage> images;
    const auto key = std::make_tuple(static_cast<int>(set), size, code_point);
    if (auto it = images.find(key); it != images.end()) return it->second;
    GlyphImage image;
    if (const FaceSource* face = drawing_face(set, code_point)) image = render_glyph(*face, code_point, size);
    return images.emplace(key, std::move(image)).first->second;
}

constexpr int kSpareWidth = 4000;

// The atlas's pixels from one byte to RGBA (white with that alpha), at the
// first colour glyph; the one-byte copy goes.
void to_rgba(ImFontAtlas* atlas) {
    if (atlas->TexPixelsRGBA32 == nullptr) {
        unsigned char* pixels = nullptr;
        int tex_w = 0, tex_h = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
    }
    IM_FREE(atlas->TexPixelsAlpha8);
    atlas->TexPixelsAlpha8 = nullptr;
}

// Draws a glyph image into the spare area; the glyph that shows it for the
// font, or nothing when the area is full.
std::optional<ImFontGlyph> put_in_spare(ImFontAtlas* atlas, Registry& reg, const ImFont* font, const GlyphImage& image,
                                        ImWchar c) {
    SpareArea& area = reg.spare;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(area.rect);
    constexpr int pad = 1;
    if (area.x + image.width > r->Width) {
        area.x = 0;
        area.y += area.shelf + pad;
        area.shelf = 0;
    }
    if (image.width > r->Width || area.y + image.height > r->Height) return std::nullopt;
    const int x = r->X + area.x, y = r->Y + area.y;
    if (image.colored) {
        reg.colour = true;
        to_rgba(atlas);
    }
    for (int row = 0; row < image.height; ++row) {
        for (int col = 0; col < image.width; ++col) {
            put_pixel(atlas, x + col, y + row, image.rgba[static_cast<std::size_t>(row * image.width + col)]);
        }
    }
    area.x += image.width + pad;
    area.shelf = std::max(area.shelf, image.height);
    // Hung from the baseline like the font's own glyphs.
    const float x0 = static_cast<float>(image.left);
    const float y0 = std::round(font->Ascent) - static_cast<float>(image.top);
    const float tw = static_cast<float>(atlas->TexWidth), th = static_cast<float>(atlas->TexHeight);
    if (image.colored) atlas->TexPixelsUseColors = true;
    ImFontGlyph glyph{};
    glyph.Codepoint = c;
    glyph.Visible = image.width > 0 && image.height > 0 ? 1 : 0;
    glyph.Colored = image.colored ? 1 : 0;
    glyph.AdvanceX = image.advance;
    glyph.X0 = x0;
    glyph.Y0 = y0;
    glyph.X1 = x0 + static_cast<float>(image.width);
    glyph.Y1 = y0 + static_cast<float>(image.height);
    glyph.U0 = static_cast<float>(x) / tw;
    glyph.V0 = static_cast<float>(y) / th;
    glyph.U1 = static_cast<float>(x + image.width) / tw;
    glyph.V1 = static_cast<float>(y + image.height) / th;
    return glyph;
}

// The font's own glyph of what a bridge character shows (a control's
// picture), which the bridge character then points at (see finish_index).
// Private-use characters a name brings along get glyphs of their own: the
// font's private characters are other things (legacy symbols, controls).
const ImFontGlyph* shown_glyph(const ImFont* font, ImWchar c) {
    const char32_t shown = shown_code_point(c);
    if (shown == c || shown > 0xFFFF || (shown >= 0xE000 && shown <= 0xF8FF)) return nullptr;
    return font->FindGlyphNoFallback(static_cast<ImWchar>(shown));
}

// Gives the font the glyph of a toolkit character, drawn into the spare area
// unless the font has it already; false when the area is full.
bool place_glyph(ImFontAtlas* atlas, Registry& reg, ImFont* font, FallbackSet set, float size, ImWchar c) {
    if (shown_glyph(font, c) != nullptr) return true;
    const GlyphImage& image = drawn_glyph(set, size, shown_code_point(c));
    if (image.width == 0) return true;  // no face has it: the font shows its fallback
    const std::optional<ImFontGlyph> glyph = put_in_spare(atlas, reg, font, image, c);
    if (!glyph) return false;
    const ImFontGlyph& g = *glyph;
    font->AddGlyph(nullptr, c, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1, g.AdvanceX);
    font->Glyphs.back().Colored = g.Colored;
    return true;
}

// After every build of a font's index, the toolkit's or ours. The bridge
// characters drawn so far that show a glyph of the font (controls, their
// pictures) point at it; the index reaches their private characters only
// once such a text was drawn. The toolkit picks the fallback glyph among
// U+FFFD, '?' and ' ' of the index; the replacement mark is kept outside it,
// so it is made the fallback again. Every character the index lacks advances
// as the fallback.
void finish_index(Registry& reg, ImFont* font) {
    if (const auto key = reg.keys.find(font); key != reg.keys.end()) {
        if (const auto wants = reg.wants.find(key->second); wants != reg.wants.end()) {
            for (const ImWchar c : wants->second.chars) {
                if (shown_glyph(font, c) != nullptr) font->AddRemapChar(c, static_cast<ImWchar>(shown_code_point(c)));
            }
        }
    }
    if (const auto found = reg.replacements.find(font); found != reg.replacements.end()) {
        font->FallbackChar = static_cast<ImWchar>(kReplacement);
        font->FallbackGlyph = &found->second;
        font->FallbackAdvanceX = found->second.AdvanceX;
    }
    for (int i = 0; i < font->IndexLookup.Size; ++i) {
        if (font->IndexLookup[i] == static_cast<ImWchar>(-1)) font->IndexAdvanceX[i] = font->FallbackAdvanceX;
    }
}

// The face U+FFFD comes from: the first of the family's faces for the text
// that has it, as when it was baked with the text, else a system face.
FaceSource replacement_face(const std::vector<Source>& sources, FallbackSet set) {
    for (const Source& s : sources) {
        if (s.ranges != text_ranges && s.ranges != mono_ranges) continue;
        FaceSource face;
        // Files by path, which opens them on the one mapping of the file.
        if (s.path.empty()) {
            face.data = s.data;
            face.size = s.size;
        } else {
            face.path = s.path;
        }
        face.index = s.index;
        if (face_maps(face, kReplacement)) return face;
    }
    const FaceSource* face = drawing_face(set, kReplacement);
    return face != nullptr ? *face : FaceSource{};
}

// Draws the replacement mark of a font into the spare area and makes it the
// font's fallback; false when the area is full.
bool place_replacement(ImFontAtlas* atlas, Registry& reg, ImFont* font, const FaceSource& face, float size) {
    static std::map<std::tuple<std::string, const void*, int, float>, GlyphImage> images;
    const auto key = std::make_tuple(face.path, static_cast<const void*>(face.data), face.index, size);
    auto it = images.find(key);
    if (it == images.end()) {
        const bool any = !face.path.empty() || face.data != nullptr;
        it = images.emplace(key, any ? render_glyph(face, kReplacement, size) : GlyphImage{}).first;
    }
    // Without one the toolkit's fallback stays.
    if (it->second.width > 0) {
        const std::optional<ImFontGlyph> glyph =
            put_in_spare(atlas, reg, font, it->second, static_cast<ImWchar>(kReplacement));
        if (!glyph) return false;
        reg.replacements[font] = *glyph;
    }
    finish_index(reg, font);
    return true;
}

// Places every wanted glyph the atlas does not hold yet; false when the
// spare area ran full.
bool place_wanted(ImFontAtlas* atlas, Registry& reg) {
    bool fits = true;
    for (auto& [key, wants] : reg.wants) {
        if (wants.placed == wants.chars.size()) continue;
        const auto& family = reg.families[key.first];
        const auto baked = std::find_if(family.begin(), family.end(),
                                        [index = key.second](const Baked& b) { return b.index == index; });
        if (baked == family.end()) continue;
        ImFont* font = baked->font;
        const FallbackSet set = fallback_set(static_cast<FontFamily>(key.first));
        for (; wants.placed < wants.chars.size() && fits; ++wants.placed) {
            fits = place_glyph(atlas, reg, font, set, baked->size, wants.chars[wants.placed]);
        }
        if (!fits) break;
        font->BuildLookupTable();
        finish_index(reg, font);
    }
    return fits;
}

// The baked size nearest to a size.
std::size_t size_index(FontFamily family, float size) {
    const std::span<const float> sizes = baked_sizes(family);
    std::size_t best = 0;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        if (std::fabs(sizes[i] - size) < std::fabs(sizes[best] - size)) best = i;
    }
    return best;
}

struct Cell {
    float advance;
    int width, height;
};

// The cell of a legacy symbol at each size: as wide as a digit and as high as
// a line of the disk font. A small atlas of that font alone gives the
// metrics; they never change, so each size is measured once.
std::vector<Cell> disk_cells(const std::vector<Source>& disk, const std::vector<float>& sizes) {
    static std::map<float, Cell> known;
    std::vector<float> unknown;
    for (float size : sizes) {
        if (!known.contains(size)) unknown.push_back(size);
    }
    if (!unknown.empty()) {
        ImFontAtlas probe;
        probe.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        std::vector<ImFont*> probed;
        for (float size : unknown) probed.push_back(disk.empty() ? nullptr : add_family_font(&probe, disk, size));
        if (!disk.empty()) probe.Build();
        for (std::size_t i = 0; i < probed.size(); ++i) {
            const float size = unknown[i];
            const ImFontGlyph* zero = probed[i] != nullptr ? probed[i]->FindGlyphNoFallback('0') : nullptr;
            const float advance = zero != nullptr ? zero->AdvanceX : std::round(size * 0.6f);
            const float line = probed[i] != nullptr ? probed[i]->Ascent - probed[i]->Descent : std::round(size * 1.2f);
            known[size] = Cell{advance, std::max(1, static_cast<int>(std::round(advance))),
                               std::max(1, static_cast<int>(std::round(line)))};
        }
    }
    std::vector<Cell> cells;
    for (float size : sizes) cells.push_back(known[size]);
    return cells;
}

bool plain_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::span<const float> baked_sizes(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
        case FontFamily::Semibold:
            return proportional_sizes;
        case FontFamily::Monospace:
            return mono_sizes;
        case FontFamily::DiskMono:
            return disk_sizes;
    }
    return proportional_sizes;
}

void set_font_texture_hook(std::function<void()> hook) { g_texture_hook = std::move(hook); }

void set_font_texture_region_hook(std::function<void(int x, int y, int width, int height)> hook) {
    g_texture_region_hook = std::move(hook);
}

void load_fonts(ImFontAtlas* atlas, std::string_view user_font) {
    // The first candidate file that reads whole.
    auto keep = [](std::initializer_list<std::string> candidates) -> FaceFile {
        for (const std::string& path : candidates) {
            const FontFileData& data = face_file_data(path);
            if (!data.empty()) return FaceFile{&data, path};
        }
        return {};
    };
    const FaceFile ui = keep({"C:\\Windows\\Fonts\\segoeui.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    const FaceFile ui_semibold = keep({"C:\\Windows\\Fonts\\seguisb.ttf", "C:\\Windows\\Fonts\\segoeuib.ttf",
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
    const FaceFile ui_mono = keep({"C:\\Windows\\Fonts\\consola.ttf", "C:\\Windows\\Fonts\\cascadiamono.ttf",
                                   "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"});
    FaceFile user;
    FaceFile user_bold;
    for (const FontChoice& row : font_table()) {
        if (row.key != user_font || row.regular_file.empty()) continue;
        user = keep({windows_font_path(row.regular_file)});
        if (user) user_bold = keep({windows_font_path(row.bold_file)});
    }
    const auto pictures = [](FallbackSet set) -> std::vector<Source> {
        const FontFileData& data = face_file_data(control_picture_face(set).path);
        if (data.empty()) return {};
        return {Source{data.data(), data.size(), control_picture_ranges, 0, {}}};
    };

    std::vector<Source> proportional;
    std::vector<Source> semibold;
    if (user) {
        proportional.push_back(user.source(text_ranges));
        semibold.push_back((user_bold ? user_bold : user).source(text_ranges));
    }
    for (const Source& s : embedded("montserrat", text_ranges)) proportional.push_back(s);
    for (const Source& s : embedded("montserrat-semibold", text_ranges)) semibold.push_back(s);
    if (ui) proportional.push_back(ui.source(text_ranges));
    if (ui_semibold) semibold.push_back(ui_semibold.source(text_ranges));
    for (const Source& s : pictures(FallbackSet::Regular)) {
        proportional.push_back(s);
        semibold.push_back(s);
    }
    std::vector<Source> mono;
    if (ui_mono) mono.push_back(ui_mono.source(mono_ranges));
    for (const Source& s : pictures(FallbackSet::Mono)) mono.push_back(s);
    std::vector<Source> disk = embedded("disk-mono", disk_ranges);
    for (const Source& s : mono) disk.push_back(s);
    const FaceSource replacement_faces[4] = {
        replacement_face(proportional, FallbackSet::Regular), replacement_face(semibold, FallbackSet::Bold),
        replacement_face(mono, FallbackSet::Mono), replacement_face(disk, FallbackSet::Mono)};

    Registry& reg = g_registries[atlas];
    if (std::all_of(std::begin(reg.wanted_sizes), std::end(reg.wanted_sizes), [](auto bits) { return bits == 0; })) {
        for (int fam = 0; fam < 4; ++fam) {
            for (float size : start_sizes[fam]) reg.wanted_sizes[fam] |= 1u << size_index(static_cast<FontFamily>(fam), size);
        }
    }
    const auto wanted = [&reg](int fam, std::size_t index) { return (reg.wanted_sizes[fam] >> index & 1u) != 0; };
    // Until a new size is baked its text is drawn with the nearest baked
    // size, which notes the characters that text lacks; the new size takes
    // them over, so they show with it at once.
    for (int fam = 0; fam < 4; ++fam) {
        const std::vector<Baked>& before = reg.families[fam];
        if (before.empty()) continue;
        for (std::size_t i = 0; i < baked_sizes(static_cast<FontFamily>(fam)).size(); ++i) {
            const bool baked = std::any_of(before.begin(), before.end(), [i](const Baked& b) { return b.index == i; });
            if (!wanted(fam, i) || baked || reg.wants.contains(FontKey{fam, i})) continue;
            const float size = baked_sizes(static_cast<FontFamily>(fam))[i];
            const Baked& stand_in = *std::min_element(before.begin(), before.end(), [size](const Baked& a, const Baked& b) {
                return std::fabs(a.size - size) < std::fabs(b.size - size);
            });
            const auto noted = reg.wants.find(FontKey{fam, stand_in.index});
            if (noted == reg.wants.end()) continue;
            GlyphWants& taken = reg.wants[FontKey{fam, i}];
            taken = noted->second;
            taken.placed = 0;
        }
    }

    // The legacy symbols are cells as wide as a digit and as high as a line of
    // the disk font; a small atlas of that font alone gives its metrics.
    std::vector<float> disk_sizes_wanted;
    for (std::size_t i = 0; i < baked_sizes(FontFamily::DiskMono).size(); ++i) {
        if (wanted(static_cast<int>(FontFamily::DiskMono), i)) {
            disk_sizes_wanted.push_back(baked_sizes(FontFamily::DiskMono)[i]);
        }
    }
    const std::vector<Cell> cells = disk_cells(disk, disk_sizes_wanted);

    // A spare area too small for the characters asked for so far doubles.
    constexpr int kSpareHeightLimit = 8192;
    for (;;) {
        atlas->Clear();
        atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        atlas->TexDesiredWidth = 4096;
        // The texture is as high as what it holds: rounded up to a power of
        // two it was half empty, and every row of it is four bytes a pixel
        // here and again in the driver's copy.
        atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        for (auto& f : reg.families) f.clear();
        reg.keys.clear();
        reg.replacements.clear();
        auto bake = [&](FontFamily family, const std::vector<Source>& sources) {
            const int fam = static_cast<int>(family);
            const std::span<const float> sizes = baked_sizes(family);
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                if (!wanted(fam, i)) continue;
                ImFont* f = sources.empty() ? nullptr : add_family_font(atlas, sources, sizes[i]);
                if (f == nullptr) {
                    ImFontConfig cfg;
                    cfg.SizePixels = sizes[i];
                    f = atlas->AddFontDefault(&cfg);
                }
                reg.families[fam].push_back({sizes[i], i, f});
                reg.keys[f] = FontKey{fam, i};
            }
        };
        bake(FontFamily::Proportional, proportional);
        bake(FontFamily::Semibold, semibold);
        bake(FontFamily::Monospace, mono);
        bake(FontFamily::DiskMono, disk);

        struct Pending {
            int rect;
            const LegacyGlyph* glyph;
        };
        std::vector<Pending> pending;
        const std::vector<Baked>& disk_fonts = reg.families[static_cast<int>(FontFamily::DiskMono)];
        for (std::size_t i = 0; i < disk_fonts.size() && i < cells.size(); ++i) {
            for (const LegacyGlyph& g : legacy_glyphs) {
                const auto id = static_cast<ImWchar>(legacy_computing_private(g.code_point));
                pending.push_back({atlas->AddCustomRectFontGlyph(disk_fonts[i].font, id, cells[i].width,
                                                                 cells[i].height, cells[i].advance),
                                   &g});
            }
        }
        reg.spare = SpareArea{};
        reg.spare.rect = atlas->AddCustomRectRegular(kSpareWidth, reg.spare_height);
        atlas->Build();
        // The bake is in one byte a pixel; once a colour glyph was placed,
        // the atlas holds RGBA from the start.
        if (reg.colour) to_rgba(atlas);
        for (const Pending& p : pending) paint_legacy(atlas, *atlas->GetCustomRectByIndex(p.rect), *p.glyph);
        for (auto& [key, wants] : reg.wants) wants.placed = 0;
        bool fits = true;
        for (int fam = 0; fam < 4 && fits; ++fam) {
            for (const Baked& b : reg.families[fam]) {
                fits = fits && place_replacement(atlas, reg, b.font, replacement_faces[fam], b.size);
            }
        }
        if ((fits && place_wanted(atlas, reg)) || reg.spare_height >= kSpareHeightLimit) break;
        reg.spare_height *= 2;
    }

    // The atlas holds its glyphs now; the next bake reads the files again.
    release_font_file_pages();
    reg.user_font = std::string(user_font);
    reg.pending = false;
    reg.sizes_pending = false;
    ++reg.builds;
    g_last_atlas = atlas;
    if (ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().Fonts == atlas) {
        ImGui::GetIO().FontDefault = font_for(FontFamily::Proportional, 14);
    }
    if (g_texture_hook) g_texture_hook();
}

void forget_fonts(const ImFontAtlas* atlas) {
    g_registries.erase(atlas);
    if (g_last_atlas == atlas) g_last_atlas = nullptr;
}

void note_glyphs(ImFont* font, std::string_view toolkit) {
    if (font == nullptr || plain_ascii(toolkit)) return;
    auto found = g_registries.find(font->ContainerAtlas);
    if (found == g_registries.end()) return;
    Registry& reg = found->second;
    const auto key = reg.keys.find(font);
    if (key == reg.keys.end()) return;
    GlyphWants& wants = reg.wants[key->second];
    const FallbackSet set = fallback_set(static_cast<FontFamily>(key->second.first));
    const char* p = toolkit.data();
    const char* end = p + toolkit.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c < 0x80 || c > 0xFFFF || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
        // Stray bytes and U+FFFD itself show the replacement mark, which the
        // font draws for every character it lacks.
        const char32_t shown = shown_code_point(c);
        if (shown == kReplacement && font->FallbackChar == static_cast<ImWchar>(kReplacement)) continue;
        if (!wants.ask(static_cast<ImWchar>(c))) continue;
        if (shown_glyph(font, static_cast<ImWchar>(c)) == nullptr && drawing_face(set, shown) == nullptr) continue;
        wants.chars.push_back(static_cast<ImWchar>(c));
        ++reg.glyphs_asked;
        reg.pending = true;
        if (ImGui::GetCurrentContext() != nullptr) request_frame();
    }
}

void note_text_glyphs(FontFamily family, float size, std::string_view text) {
    note_glyphs(font_for(family, size), toolkit_text(text));
}

bool grow_fonts(ImFontAtlas* atlas) {
    const auto found = g_registries.find(atlas);
    if (found == g_registries.end() || (!found->second.pending && !found->second.sizes_pending)) return false;
    Registry& reg = found->second;
    if (reg.sizes_pending) {
        // Baking the new sizes also places every character asked for.
        const std::string user_font = reg.user_font;
        load_fonts(atlas, user_font);
        return true;
    }
    reg.pending = false;
    ++reg.growths;
    const int first_row = reg.spare.y;
    const bool one_byte = atlas->TexPixelsRGBA32 == nullptr;
    if ((one_byte && atlas->TexPixelsAlpha8 == nullptr) || !place_wanted(atlas, reg)) {
        // The spare area is full: bake again with a larger one.
        reg.spare_height *= 2;
        const std::string user_font = reg.user_font;
        load_fonts(atlas, user_font);
        return true;
    }
    // Only the rows of the spare area that took glyphs change.
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(reg.spare.rect);
    const int rows = reg.spare.y + reg.spare.shelf - first_row;
    // A colour glyph turned the atlas into RGBA: the whole texture changes form.
    const bool form_changed = one_byte && atlas->TexPixelsRGBA32 != nullptr;
    if (g_texture_region_hook && !form_changed) {
        g_texture_region_hook(r->X, r->Y + first_row, r->Width, rows);
    } else if (g_texture_hook) {
        g_texture_hook();
    }
    return true;
}

std::size_t font_atlas_builds(const ImFontAtlas* atlas) {
    const Registry* reg = registry_for(atlas);
    return reg == nullptr ? 0 : reg->builds;
}

std::size_t font_glyphs_asked(const ImFontAtlas* atlas) {
    const Registry* reg = registry_for(atlas);
    return reg == nullptr ? 0 : reg->glyphs_asked;
}

std::size_t font_atlas_growths(const ImFontAtlas* atlas) {
    const Registry* reg = registry_for(atlas);
    return reg == nullptr ? 0 : reg->growths;
}

ImFont* font_for(const ImFontAtlas* atlas, FontFamily family, float size) {
    const auto found = g_registries.find(atlas);
    if (found == g_registries.end()) return nullptr;
    Registry* reg = &found->second;
    const int fam = static_cast<int>(family);
    if (const std::size_t index = size_index(family, size); (reg->wanted_sizes[fam] >> index & 1u) == 0) {
        reg->wanted_sizes[fam] |= 1u << index;
        if (atlas->Locked) {
            // Drawing goes on with the nearest size, scaled, and the size is
            // baked before the next frame.
            reg->sizes_pending = true;
            if (ImGui::GetCurrentContext() != nullptr) request_frame();
        } else {
            // Between frames nothing holds on to the fonts: bake it now. The
            // atlas is one of ours, only handed here as constant.
            const std::string user_font = reg->user_font;
            load_fonts(const_cast<ImFontAtlas*>(atlas), user_font);
        }
    }
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const Baked& b : reg->families[fam]) {
        const float d = std::fabs(b.size - size);
        if (best == nullptr || d < best_distance) {
            best = b.font;
            best_distance = d;
        }
    }
    return best;
}

ImFont* font_for(FontFamily family, float size) {
    ImFont* best = font_for(current_atlas(), family, size);
    if (best == nullptr && ImGui::GetCurrentContext() != nullptr) best = ImGui::GetFont();
    return best;
}

FontScope::FontScope(FontFamily family, float size) {
    ImFont* f = font_for(family, size);
    if (f == nullptr) f = ImGui::GetFont();
    const float scale = f != nullptr && f->FontSize > 0 ? size / f->FontSize : 1.0f;
    g_scopes.push_back({f, scale});
    const float saved = f->Scale;
    f->Scale = scale;
    ImGui::PushFont(f);
    f->Scale = saved;
}

FontScope::~FontScope() {
    ImGui::PopFont();
    g_scopes.pop_back();
    if (!g_scopes.empty()) {
        // PopFont restored the outer font at its baked size; bring back its scale.
        const ScopeEntry& outer = g_scopes.back();
        const float saved = outer.font->Scale;
        outer.font->Scale = outer.scale;
        ImGui::SetCurrentFont(outer.font);
        outer.font->Scale = saved;
    }
}

ImVec2 text_size(FontFamily family, float size, std::string_view text) {
    ImFont* f = font_for(family, size);
    if (f == nullptr) return ImVec2(0, 0);
    const std::string_view t = visual_text(toolkit_text(text));
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
}

void draw_text(ImDrawList* list, ImVec2 pos, FontFamily family, float size, Rgba color, std::string_view text) {
    ImFont* f = font_for(family, size);
    if (f == nullptr) return;
    const std::string_view t = visual_text(toolkit_text(text));
    note_glyphs(f, t);
    list->AddText(f, size, pos, to_imu32(color), t.data(), t.data() + t.size());
}

char32_t legacy_computing_private(char32_t code_point) {
    for (const LegacyGlyph& g : legacy_glyphs) {
        if (g.code_point == code_point) return legacy_private_base + (code_point - 0x1FB00);
    }
    return 0;
}

bool font_has_glyph(FontFamily family, float size, char32_t code_point) {
    ImFont* f = font_for(family, size);
    if (f == nullptr) return false;
    if (code_point > 0xFFFF) {
        code_point = legacy_computing_private(code_point);
        if (code_point == 0) return false;
    }
    return f->FindGlyphNoFallback(static_cast<ImWchar>(code_point)) != nullptr;
}

}  // namespace varnwick
