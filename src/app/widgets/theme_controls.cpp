/*
 * Lets the user pick an interface font and a colour theme, writing the choice straight into the
 * values passed by reference. A theme row stands for a mode together with a preset; theme_list
 * draws the rows for both modes, and theme_chooser shows that list in a combo with a swatch beside
 * it. Light and dark remember their presets separately, so reading the current preset means
 * looking at the mode first.
 */
#include "app/widgets/theme_controls.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/language.hpp"

namespace varnwick {
namespace {

std::string_view mode_name(bool dark) { return dark ? tr("Dark") : tr("Light"); }

// A rounded swatch of a mode's panel colour with the preset's accent dot.
void swatch(ImDrawList* dl, ImVec2 min, float side, bool dark, ThemePreset preset, float dot_radius) {
    const Rgba base = preset_tint(dark ? rgb(0x181A1F) : rgb(0xF4F7FB), preset, dark);
    const Rgba a = preset_accent(preset, dark);
    const ImVec2 max(min.x + side, min.y + side);
    dl->AddRectFilled(min, max, to_imu32(base), radius(5));
    // The border is the panel colour moved 45 percent towards the accent, so it suits both modes
    // without a colour of its own.
    dl->AddRect(min, max, to_imu32(mix(base, a, 0.45f)), radius(5), 0, 1.0f);
    dl->AddCircleFilled(ImVec2(min.x + side * 0.5f, min.y + side * 0.5f), dot_radius, to_imu32(a));
}

void caption_then_space(std::string_view caption) {
    label(caption, FontFamily::Proportional, 13.5f, colors::primary_text());
    ImGui::SameLine(0, 8);
}

}  // namespace

std::string theme_row_text(bool dark, ThemePreset preset) {
    return fmt::format("{} · {}", mode_name(dark), preset_display_name(preset));
}

void choose_theme_row(ThemeSettings& v, bool dark_group, ThemePreset preset) {
    v.dark = dark_group;
    (dark_group ? v.preset_dark : v.preset_light) = preset;
}

// Both the mode and that mode's preset must match. In dark mode the remembered light preset is
// therefore not marked, and a single row shows as selected.
bool theme_row_selected(const ThemeSettings& v, bool dark_group, ThemePreset preset) {
    return v.dark == dark_group && (dark_group ? v.preset_dark : v.preset_light) == preset;
}

void font_list(std::string& font) {
    for (const FontChoice& row : font_table()) {
        // Fonts that are not available are left out, so the current key may have no row in the
        // list.
        if (!font_available(row)) continue;
        // Selectable needs a null-terminated string, hence the copy.
        const std::string name(row.display_name);
        // Rows are matched and stored by key; the display name is just what the user reads.
        if (ImGui::Selectable(name.c_str(), row.key == font)) font = std::string(row.key);
    }
}

void font_row(std::string& font) {
    ImGui::BeginGroup();
    caption_then_space(tr("Interface font:"));
    ImGui::SetNextItemWidth(200);
    const std::string preview(font_display_name(font));
    if (ImGui::BeginCombo("##settings-font", preview.c_str())) {
        font_list(font);
        ImGui::EndCombo();
    }
    ImGui::EndGroup();
}

Response theme_preset_row(bool dark_group, ThemePreset preset, bool selected) {
    const std::string text = theme_row_text(dark_group, preset);
    // The same preset appears under both modes, so the mode and the preset both go into the id.
    ImGui::PushID(dark_group ? 1 : 0);
    ImGui::PushID(preset);
    // Fills the available width, but asks for at least 220 so the row stays usable in a narrow
    // popup.
    Response r =
        sense_rect(ImGui::GetID("preset-row"), ImVec2(std::max(ImGui::GetContentRegionAvail().x, 220.0f), 28), true);
    ImGui::PopID();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (selected) {
        dl->AddRectFilled(r.min, r.max, to_imu32(surface(rgb(0xD6E7FF), rgb(0x24406C), 0.17f, 0.36f)), radius(6));
    } else if (r.hovered) {
        dl->AddRectFilled(r.min, r.max, to_imu32(tinted(rgb(0xF6F8FC), rgb(0x2C3038))), radius(6));
    }
    const float cy = (r.min.y + r.max.y) * 0.5f;
    // The swatch spans 7 to 25 from the row's left edge, which leaves 9 points before the text at
    // 34.
    swatch(dl, ImVec2(r.min.x + 16 - 9, cy - 9), 18, dark_group, preset, 4.5f);
    const ImVec2 ts = text_size(FontFamily::Proportional, 13.5f, text);
    draw_text(dl, ImVec2(r.min.x + 34, std::floor(cy - ts.y * 0.5f)), FontFamily::Proportional, 13.5f,
              colors::primary_text(), text);
    return r;
}

void theme_list(ThemeSettings& v) {
    for (const bool dark_group : {false, true}) {
        space_y(4);
        label(dark_group ? trc("theme_controls", "Dark") : trc("theme_controls", "Light"), FontFamily::Semibold, 12,
              colors::caption_text());
        for (int p = 0; p < preset_count; ++p) {
            const auto preset = static_cast<ThemePreset>(p);
            if (theme_preset_row(dark_group, preset, theme_row_selected(v, dark_group, preset)).clicked) {
                choose_theme_row(v, dark_group, preset);
                // Rows made with sense_rect do not close the popup when clicked as ImGui's
                // Selectable does, so it is closed explicitly.
                ImGui::CloseCurrentPopup();
            }
        }
    }
}

void theme_chooser(ThemeSettings& v) {
    ImGui::BeginGroup();
    caption_then_space(tr("Colour theme:"));
    ImGui::SetNextItemWidth(240);
    const ThemePreset chosen = v.dark ? v.preset_dark : v.preset_light;
    // Built before the list runs, so the preview text shows a new choice from the next frame on.
    // The swatch below reads the values again and changes at once.
    const std::string preview = theme_row_text(v.dark, chosen);
    if (ImGui::BeginCombo("##settings-theme", preview.c_str(), ImGuiComboFlags_HeightLargest)) {
        theme_list(v);
        // EndCombo may be called only when BeginCombo returned true.
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // Senses no clicks; it reserves the square and supplies the position for the swatch. The dot
    // radius of a quarter of the side keeps the proportions of the list's swatches, 4.5 for 18.
    Response r = sense_rect(ImGui::GetID("settings-theme-swatch"), ImVec2(22, 22), false);
    swatch(ImGui::GetWindowDrawList(), r.min, 22, v.dark, v.dark ? v.preset_dark : v.preset_light, 22 * 0.25f);
    ImGui::EndGroup();
}

}  // namespace varnwick
