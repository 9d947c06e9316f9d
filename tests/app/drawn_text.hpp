#pragma once
// The texts the last frame drew, read back from its draw lists: every glyph
// quad is found by where its picture lies in the font atlas. Blanks draw
// nothing, so the text comes without them (compare with without_blanks);
// what is clipped or scrolled out of sight is not there.
#include <imgui.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace varnwick::test {

inline std::string without_blanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

inline std::string drawn_text() {
    std::map<std::pair<float, float>, ImWchar> glyphs;  // by the atlas corner of their picture
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) glyphs.emplace(std::make_pair(g.U0, g.V0), static_cast<ImWchar>(g.Codepoint));
    }
    std::string text;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return text;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto found = glyphs.find({v[i].uv.x, v[i].uv.y});
            if (found == glyphs.end() || v[i + 1].uv.y != v[i].uv.y || v[i + 3].uv.x != v[i].uv.x) continue;
            const unsigned c = found->second;
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else if (c < 0x800) {
                text += static_cast<char>(0xC0 | c >> 6);
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                text += static_cast<char>(0xE0 | c >> 12);
                text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
            i += 3;
        }
    }
    return text;
}

}  // namespace varnwick::test
