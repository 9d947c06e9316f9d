#pragma once
// The characters a frame drew, read back from its draw lists: shapes and
// lines sample the font atlas's white pixel, characters sample their glyphs.
#include <imgui.h>

#include <vector>

#include "imgui_internal.h"

namespace varnwick::test {

struct DrawnGlyph {
    ImRect rect;   // the quad on screen
    ImVec2 uv;     // its top-left corner in the atlas
    ImU32 colour;
};

inline std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list) {
    std::vector<DrawnGlyph> out;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const auto& idx = list.IdxBuffer;
    const auto& vtx = list.VtxBuffer;
    for (int i = 0; i + 5 < idx.Size; i += 3) {
        const unsigned a = idx[i];
        const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a && idx[i + 4] == a + 2 &&
                          idx[i + 5] == a + 3;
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

}  // namespace varnwick::test
