#pragma once
// The characters a frame drew, read back from its draw lists: shapes and
// lines sample the font atlas's white pixel, characters sample their glyphs.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "imgui_internal.h"

namespace varnwick::test {

struct DrawnGlyph {
    ImRect rect;  // the quad on screen
    ImVec2 uv;    // its top-left corner in the atlas
    ImU32 colour;
};

inline std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list) {
    std::vector<DrawnGlyph> out;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto& idx = list.IdxBuffer;
    const auto& vtx = list.VtxBuffer;
    for (int i = 0; i + 5 < idx.Size; i += 3) {
        const unsigned a = idx[i];
        const bool quad =
            idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a && idx[i + 4] == a + 2 && idx[i + 5] == a + 3;
        if (!quad) continue;
        bool textured = true;
        for (unsigned k = a; k < a + 4; ++k) textured = textured && (vtx[k].uv.x != white.x || vtx[k].uv.y != white.y);
        if (!textured) continue;
        out.push_back({ImRect(vtx[a].pos, vtx[a + 2].pos), vtx[a].uv, vtx[a].col});
        i += 3;
    }
    return out;
}

// Of every draw list of the last rendered frame.
inline std::vector<DrawnGlyph> drawn_glyphs() {
    std::vector<DrawnGlyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const auto some = drawn_glyphs(*data->CmdLists[l]);
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

// The glyphs in reading order: row by row from the top (a glyph belongs to
// the row whose first glyph's middle lies less than half a line above its
// own: tall letters, small ones and dots of one row stay together), each row
// left to right.
inline std::vector<DrawnGlyph> glyphs_in_rows(std::vector<DrawnGlyph> glyphs, float line = 13.0f) {
    const auto middle = [](const DrawnGlyph& g) { return (g.rect.Min.y + g.rect.Max.y) * 0.5f; };
    std::sort(glyphs.begin(), glyphs.end(),
              [&](const DrawnGlyph& a, const DrawnGlyph& b) { return middle(a) < middle(b); });
    std::vector<DrawnGlyph> out;
    std::size_t row_start = 0;
    for (std::size_t i = 0; i <= glyphs.size(); ++i) {
        if (i < glyphs.size() && middle(glyphs[i]) < middle(glyphs[row_start]) + line * 0.5f) continue;
        std::sort(glyphs.begin() + static_cast<std::ptrdiff_t>(row_start), glyphs.begin() + static_cast<std::ptrdiff_t>(i),
                  [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.rect.Min.x < b.rect.Min.x; });
        out.insert(out.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(row_start),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(i));
        row_start = i;
    }
    return out;
}

// Where the glyphs, read left to right on one line, spell `text` in `font`
// (blanks draw nothing): from the first glyph's quad to the last one's, with
// the first glyph's colour.
struct DrawnText {
    ImRect rect;
    ImU32 colour;
};
inline std::optional<DrawnText> glyphs_find(const std::vector<DrawnGlyph>& glyphs, ImFont* font, std::string_view text) {
    std::vector<ImVec2> wanted;
    for (const char* p = text.data(); p < text.data() + text.size();) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        if (c != ' ' && g != nullptr && g->Visible) wanted.emplace_back(g->U0, g->V0);
    }
    if (wanted.empty()) return std::nullopt;
    for (const DrawnGlyph& first : glyphs) {
        if (first.uv.x != wanted[0].x || first.uv.y != wanted[0].y) continue;
        // The glyphs of its line, left to right, from it on.
        const float half = first.rect.GetHeight() * 0.5f + 1;
        std::vector<DrawnGlyph> line;
        for (const DrawnGlyph& g : glyphs) {
            const float y = g.rect.GetCenter().y;
            if (g.rect.Min.x >= first.rect.Min.x && y >= first.rect.Min.y - half && y <= first.rect.Max.y + half)
                line.push_back(g);
        }
        std::sort(line.begin(), line.end(),
                  [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.rect.Min.x < b.rect.Min.x; });
        std::size_t k = 0;
        while (k < wanted.size() && k < line.size() && line[k].uv.x == wanted[k].x && line[k].uv.y == wanted[k].y)
            ++k;
        if (k == wanted.size()) {
            ImRect rect = line.front().rect;
            rect.Add(line[k - 1].rect);
            return DrawnText{rect, first.colour};
        }
    }
    return std::nullopt;
}

inline bool glyphs_spell(const std::vector<DrawnGlyph>& glyphs, ImFont* font, std::string_view text) {
    return glyphs_find(glyphs, font, text).has_value();
}

}  // namespace varnwick::test
