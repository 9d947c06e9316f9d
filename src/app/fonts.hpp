#pragma once
// Font families of the interface: one baked font per family and size, with
// Latin, Cyrillic and the symbols the texts use, DejaVu merged in behind the
// built-in faces. The atlas grows with the characters the program has to
// show: drawing notes what a font lacks, and between frames those characters
// are drawn from the system's fallback faces into a spare area of the atlas.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/theme.hpp"

struct ImFont;
struct ImFontAtlas;
struct ImDrawList;
struct ImVec2;

namespace varnwick {

enum class FontFamily : std::uint8_t { Proportional, Semibold, Monospace, DiskMono };

// Font files carried inside the program (generated at build time).
struct EmbeddedFont {
    const char* name;       // "montserrat", "montserrat-semibold" or "disk-mono"
    const char* file_name;  // the file the data came from
    const unsigned char* data;
    std::size_t size;
};
std::span<const EmbeddedFont> embedded_fonts();
// "fontsource" when the built-in faces are Montserrat and Cascadia Code,
// "dejavu" when the build fell back to DejaVu.
std::string_view embedded_font_source();

std::span<const float> baked_sizes(FontFamily family);

// Clears the atlas and bakes every family at every size. `user_font` is the
// font key of the settings. Between frames only.
void load_fonts(ImFontAtlas* atlas, std::string_view user_font);

// Called after load_fonts rebuilt the atlas, so that the renderer can upload
// the new texture. The interface installs it; headless use leaves it empty.
void set_font_texture_hook(std::function<void()> hook);
// Called after grow_fonts drew glyphs into a part of the atlas, so that the
// renderer can upload just that part (in texture pixels). Without it the
// whole texture is uploaded again.
void set_font_texture_region_hook(std::function<void(int x, int y, int width, int height)> hook);

// The baked font nearest to the size, of the current context's atlas (or of
// the atlas loaded last).
ImFont* font_for(FontFamily family, float size);
ImFont* font_for(const ImFontAtlas* atlas, FontFamily family, float size);
// Drops what load_fonts remembered of an atlas that is about to go.
void forget_fonts(const ImFontAtlas* atlas);

// Makes a family and exact size the current font of the layout while alive.
class FontScope {
public:
    FontScope(FontFamily family, float size);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

ImVec2 text_size(FontFamily family, float size, std::string_view text);
void draw_text(ImDrawList* list, ImVec2 pos, FontFamily family, float size, Rgba color, std::string_view text);

// Symbols for Legacy Computing live above U+FFFF, out of reach of the 16-bit
// atlas; the disk font bakes them as vector shapes under private code points.
char32_t legacy_computing_private(char32_t code_point);  // 0 when not baked

// Notes the characters of toolkit text (see text_bridge.hpp) that the font
// lacks and some installed face has; the next grow_fonts takes them in. Each
// character is asked for once per font.
void note_glyphs(ImFont* font, std::string_view toolkit_text);
// The same for our own text drawn in a family and size.
void note_text_glyphs(FontFamily family, float size, std::string_view text);
// Draws the characters noted since the last call into the atlas's spare area
// (baking the atlas again only when that area is full), then lets the
// renderer upload it. Between frames only; true when the atlas changed.
bool grow_fonts(ImFontAtlas* atlas);
// How often load_fonts baked this atlas, and how often it grew.
std::size_t font_atlas_builds(const ImFontAtlas* atlas);
std::size_t font_atlas_growths(const ImFontAtlas* atlas);
// How many characters text drew before the atlas held them (each joins it
// with a later growth); a growth leaves the glyphs already placed where
// they were.
std::size_t font_glyphs_asked(const ImFontAtlas* atlas);

// True when the baked font of that family and size has the code point itself
// (no fallback glyph).
bool font_has_glyph(FontFamily family, float size, char32_t code_point);

}  // namespace varnwick
