#include "app/sidebar/icon_grids.hpp"

#include <cmath>
#include <filesystem>
#include <map>

#include "app/icons/icon_painter.hpp"
#include "app/icons/textures.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/language.hpp"
#include "domain/language_format.hpp"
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

// The icon files of library folders, listed once per run (interface thread).
const std::vector<std::string>& library_files(const std::string& folder) {
    static std::map<std::string, std::vector<std::string>> listed;
    auto it = listed.find(folder);
    if (it == listed.end()) it = listed.emplace(folder, icon_library_files(folder)).first;
    return it->second;
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::size_t icon_count_of(const std::string& file) {
    if (file.empty()) return 0;
    if (is_folder(file)) return library_files(file).size();
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) ? 1 : 0;
}

}  // namespace

std::optional<std::pair<std::string, std::size_t>> icon_location_parse(const std::string& location) {
    const auto comma = location.rfind(',');
    if (comma == std::string::npos || comma + 1 == location.size()) return std::nullopt;
    const std::string digits = location.substr(comma + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::pair<std::string, std::size_t>{location.substr(0, comma), std::stoul(digits)};
}

const std::vector<IconLibrary>& theme_icon_libraries() {
    static const std::vector<IconLibrary> libraries = icon_libraries(icon_base_dirs(), 32);
    return libraries;
}

std::string icon_library_label(const IconLibrary& library) {
    return to_valid_utf8(library.theme) + " · " + to_valid_utf8(library.context);
}

void icon_library_list(IconFileGrid& grid) {
    for (const auto& library : theme_icon_libraries()) {
        ImGui::PushID(library.folder.c_str());
        if (ImGui::Selectable(icon_library_label(library).c_str(), grid.file == library.folder)) {
            grid.file = library.folder;
            grid.count.reset();
            grid.page = 0;
        }
        ImGui::PopID();
    }
}

bool icon_file_index_row(std::size_t first, unsigned row, std::size_t count, std::optional<std::string>& chosen,
                         const std::string& file, FolderIconTextures& cache, int& loads_left) {
    bool clicked = false;
    const auto picked = chosen ? icon_location_parse(*chosen) : std::nullopt;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    for (std::size_t c = 0; c < 12; ++c) {
        const std::size_t index = first + 12 * row + c;
        if (index >= count) break;
        if (c > 0) ImGui::SameLine();
        const Response r = sense_rect(ImGui::GetID(reinterpret_cast<const void*>(index + 1)), ImVec2(40, 40), true);
        const bool selected = picked && picked->second == index && paths_equal(picked->first, file);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        cell_look(dl, r, selected);
        const std::string location = file + "," + std::to_string(index);
        const bool loaded = cache.count(location + "|32") > 0;
        if (loaded || loads_left > 0) {
            if (!loaded) --loads_left;
            if (ImTextureID t = folder_icon_texture(cache, location, std::string(), 32))
                dl->AddImage(t, ImVec2(r.min.x + 6, r.min.y + 6), ImVec2(r.max.x - 6, r.max.y - 6));
        }
        hover_text(r, trf("Icon #{}", "Значок №{}", index));
        if (r.clicked) {
            chosen = location;
            clicked = true;
        }
    }
    ImGui::PopStyleVar();
    return clicked;
}

void icon_grid_pager(unsigned& page, std::size_t pages, std::size_t count) {
    ImGui::BeginDisabled(page == 0);
    if (action_button("◀", false).clicked && page > 0) --page;
    ImGui::EndDisabled();
    ImGui::SameLine();
    label(trf("Page {} of {} · icons in total: {}", "Страница {} из {} · всего значков: {}", page + 1, pages, count),
          FontFamily::Proportional, 12.5f, pair(rgb(0x586174), rgb(0xB2B9C6)));
    ImGui::SameLine();
    ImGui::BeginDisabled(page + 1 >= pages);
    if (action_button("▶", false).clicked && page + 1 < pages) ++page;
    ImGui::EndDisabled();
}

bool icon_file_index_grid(IconFileGrid& grid, std::optional<std::string>& chosen, FolderIconTextures& cache) {
    if (!grid.count) grid.count = icon_count_of(grid.file);
    const std::size_t count = *grid.count;
    const std::size_t pages = (count + kIconsPerPage - 1) / kIconsPerPage;
    if (pages > 0 && grid.page >= pages) grid.page = static_cast<unsigned>(pages - 1);
    // A page of pictures is read a few at a time so the dialog stays smooth.
    int loads_left = 6;
    for (unsigned row = 0; row < 5; ++row)
        icon_file_index_row(grid.page * kIconsPerPage, row, count, chosen, grid.file, cache, loads_left);
    if (pages > 1) {
        space_y(4);
        icon_grid_pager(grid.page, pages, count);
    }
    return loads_left <= 0;
}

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
        // "file,index" keeps the stored form: the index counts the icons of a
        // theme's folder; a file holds one picture.
        file = source;
        if (auto location = icon_location_parse(source)) {
            if (is_folder(location->first)) {
                const auto& files = library_files(location->first);
                file = location->second < files.size() ? std::optional(files[location->second]) : std::nullopt;
            } else {
                file = location->first;
            }
        }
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
