#include "app/sidebar/icon_grids.hpp"

#include <cmath>

#include "app/icons/icon_painter.hpp"
#include "app/icons/textures.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/language.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "platform/icon_theme.hpp"

namespace varnwick {
namespace {

Rgba icon_grey() { return pair(rgb(0x64748B), rgb(0x96A4B8)); }
Rgba surface_fill() { return preset_tint(pair(rgb(0xFFFFFF), rgb(0x22252B)), theme_preset(), theme_dark()); }
float r_of(float n) { return std::clamp(std::round(n * theme_rounding()), 0.0f, 255.0f); }
Rgba to_rgba(const Rgb& c) { return Rgba{c.r, c.g, c.b, 255}; }

// A cell's look: filled when selected or hovered, outlined when selected.
void cell_look(ImDrawList* dl, const Response& r, bool selected) {
    if (selected || r.hovered) dl->AddRectFilled(r.min, r.max, to_imu32(surface_fill()), r_of(8));
    if (selected) dl->AddRect(r.min, r.max, to_imu32(accent()), r_of(8), 0, 1.5f);
}

}  // namespace

const std::array<FolderColor, 12>& folder_colors() {
    static const std::array<FolderColor, 12> table{{
        {"Default", "По умолчанию", std::nullopt},
        {"Blue", "Синий", Rgb{0x16, 0x77, 0xFF}},
        {"Teal", "Бирюзовый", Rgb{0x26, 0xBE, 0xA0}},
        {"Green", "Зелёный", Rgb{0x34, 0xBA, 0x78}},
        {"Yellow", "Жёлтый", Rgb{0xF7, 0xB6, 0x3A}},
        {"Orange", "Оранжевый", Rgb{0xFF, 0x96, 0x46}},
        {"Red", "Красный", Rgb{0xF0, 0x5A, 0x5A}},
        {"Pink", "Розовый", Rgb{0xEC, 0x48, 0x99}},
        {"Purple", "Фиолетовый", Rgb{0x8B, 0x6C, 0xF0}},
        {"Brown", "Коричневый", Rgb{0x92, 0x62, 0x39}},
        {"Gray", "Серый", Rgb{0x64, 0x74, 0x8B}},
        {"Black", "Чёрный", Rgb{0x21, 0x27, 0x37}},
    }};
    return table;
}

bool icon_library_row(std::span<const PlaceIconName> row, std::uint8_t& chosen, const std::optional<Rgb>& colour,
                      bool selected_possible) {
    bool changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const PlaceIconName& entry = row[i];
        const Response r =
            sense_rect(ImGui::GetID(entry.name.data(), entry.name.data() + entry.name.size()), ImVec2(38, 38), true);
        const bool selected = selected_possible && chosen == entry.icon;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        cell_look(dl, r, selected);
        const Rgba c = colour ? to_rgba(*colour) : selected ? accent() : icon_grey();
        icon_paint(dl, ImVec2(r.min.x + 8, r.min.y + 8), ImVec2(r.max.x - 8, r.max.y - 8),
                   static_cast<IconKind>(entry.icon), c);
        if (r.clicked) {
            chosen = entry.icon;
            changed = true;
        }
    }
    ImGui::PopStyleVar();
    return changed;
}

bool icon_library_grid(std::uint8_t& chosen, const std::optional<Rgb>& colour, bool selected_possible) {
    const std::span<const PlaceIconName> all(place_icon_library);
    bool changed = icon_library_row(all.subspan(0, 11), chosen, colour, selected_possible);
    changed |= icon_library_row(all.subspan(11), chosen, colour, selected_possible);
    return changed;
}

bool colour_row(std::optional<Rgb>& colour) {
    bool changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    const auto& table = folder_colors();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const FolderColor& row = table[i];
        const Response r = sense_rect(ImGui::GetID(reinterpret_cast<const void*>(i + 1)), ImVec2(28, 28), true);
        hover_text(r, tr(row.en, row.ru));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
        if (row.color) {
            dl->AddCircleFilled(c, 11, to_imu32(to_rgba(*row.color)), 32);
        } else {
            dl->AddCircle(c, 10.5f, to_imu32(icon_grey()), 32, 1.5f);
            dl->AddLine(ImVec2(c.x - 7, c.y + 7), ImVec2(c.x + 7, c.y - 7), to_imu32(icon_grey()), 1.5f);
        }
        const bool selected = colour == row.color;
        if (selected)
            dl->AddCircle(c, 13.5f, to_imu32(accent()), 32, 2.0f);
        else if (r.hovered)
            dl->AddCircle(c, 13.5f,
                          to_imu32(preset_tint(pair(rgb(0xE8EDF3), rgb(0x343841)), theme_preset(), theme_dark())), 32,
                          1.5f);
        if (r.clicked && colour != row.color) {
            colour = row.color;
            changed = true;
        }
    }
    ImGui::SameLine();
    const Rgb shown = colour.value_or(Rgb{0x16, 0x77, 0xFF});
    float rgbf[3] = {shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f};
    if (ImGui::ColorEdit3("##any-colour", rgbf, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        colour = Rgb{static_cast<std::uint8_t>(std::lround(rgbf[0] * 255)),
                     static_cast<std::uint8_t>(std::lround(rgbf[1] * 255)),
                     static_cast<std::uint8_t>(std::lround(rgbf[2] * 255))};
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Any color", "Любой цвет")).c_str());
    ImGui::PopStyleVar();
    return changed;
}

ImTextureID folder_icon_texture(FolderIconTextures& cache, const std::string& source, const std::string& folder,
                                unsigned size) {
    const std::string key =
        source == "shell" ? "shell|" + folder + "|" + std::to_string(size) : source + "|" + std::to_string(size);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    ImTextureID texture = nullptr;
    std::optional<std::string> file;
    if (source == "shell") {
        // The folder's own icon is the theme's folder icon.
        file = IconThemeChain::load(icon_base_dirs(), "Adwaita").find({"folder"}, static_cast<int>(size));
    } else {
        // "file,index" keeps the stored form; on this host a file holds one picture.
        std::string path = source;
        if (auto comma = path.rfind(','); comma != std::string::npos) {
            const std::string index = path.substr(comma + 1);
            if (!index.empty() && index.find_first_not_of("+-0123456789 ") == std::string::npos) path.resize(comma);
        }
        file = path;
    }
    if (file) {
        auto picture = icon_picture_load(*file, size);
        if (picture) texture = texture_create(picture->rgba.data(), picture->side);
    }
    cache.emplace(key, texture);
    return texture;
}

std::string icon_location_label(const std::string& source) {
    if (source == "shell")
        return std::string(tr("Folder icon from the desktop", "Значок папки из оформления рабочего стола"));
    return to_valid_utf8(path_file_name(source).value_or(source));
}

}  // namespace varnwick
