/*
 * Draws the icon and colour choosers and turns stored icon sources into textures. A source is the
 * word "shell" or a "file,index" text, where the file may be a folder of icons, a program or a
 * single picture. The grids change the caller's choice through references, and
 * icon_file_index_grid gets its pictures from folder_icon_texture, which keeps each result,
 * failures included, in the caller's cache. The library lists sit in function-local statics and
 * stay as first read until the program ends.
 */
#include "app/sidebar/icon_grids.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "app/icons/icon_painter.hpp"
#include "app/icons/pe_icons.hpp"
#include "app/icons/textures.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/file_entry.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/preview/image_decode.hpp"
#include "platform/file_ops.hpp"
#include "platform/icon_theme.hpp"

namespace varnwick {
namespace {

// A picture file larger than this is no icon.
constexpr std::size_t kIconFileLimit = 64u * 1024 * 1024;

Rgba icon_grey() { return pair(rgb(0x64748B), rgb(0x96A4B8)); }
Rgba surface_fill() { return preset_tint(pair(rgb(0xFFFFFF), rgb(0x22252B)), theme_preset(), theme_dark()); }
// Scales a radius by the theme's rounding and keeps it whole and within 0..255; r_of(8) at a
// rounding of 0.5 is 4.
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
    // Entries are never erased and map nodes do not move, so the returned reference stays valid;
    // files added to the folder later are not seen in this run.
    auto it = listed.find(folder);
    if (it == listed.end()) it = listed.emplace(folder, icon_library_files(folder)).first;
    return it->second;
}

// The lower-case extension of the path's last component.
std::string file_extension(std::string_view path) {
    return extension_of_name(path_file_name(path).value_or(std::string_view()));
}

bool is_folder(const std::string& path) {
    // The error_code overload makes a missing or unreadable path false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::span<const std::uint8_t> as_bytes(const std::string& bytes) {
    // A view, not a copy: the string must outlive the span.
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Windows programs and libraries, whose icons are resources.
bool is_program_file(const std::string& path) {
    const std::string ext = file_extension(path);
    for (const char* known : {"exe", "dll", "cpl", "ocx", "mun"})
        if (ext == known) return true;
    return false;
}

Result<IconPicture, std::string> program_icon_picture(const std::string& file, std::int32_t index, unsigned size) {
    // One message covers every failing step, be it reading, finding the resource or decoding, and
    // names the requested index.
    const auto failed = [&] { return trf("Failed to extract icon #{} from {}", index, to_valid_utf8(file)); };
    auto bytes = platform::read_regular_file(file, kIconFileLimit);
    if (!bytes) return failed();
    auto ico = pe_icon_ico(as_bytes(*bytes), index);
    if (!ico) return failed();
    auto picture = ico_decode(*ico);
    if (!picture) return failed();
    return picture_fit_square(picture->rgba, picture->side, picture->side, size);
}

// SVG and ICO by the icon reader; every other picture by the decoders of the
// viewers, so any format they read (WebP, AVIF, TIFF…) makes an icon too.
Result<IconPicture, std::string> icon_file_picture(const std::string& file, unsigned size) {
    const std::string ext = file_extension(file);
    if (ext == "svg" || ext == "ico") return icon_picture_load(file, size);
    if (is_program_file(file)) return program_icon_picture(file, 0, size);
    auto bytes = platform::read_regular_file(file, kIconFileLimit);
    if (!bytes) return to_valid_utf8(file) + ": " + word(bytes.error().message);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto decoded = decode_preview_image(ext, std::span(data, bytes->size()), size);
    if (!decoded) return to_valid_utf8(file) + ": " + word(decoded.error().message);
    const Picture& p = decoded->picture;
    return picture_fit_square(p.rgba, p.width, p.height, size);
}

}  // namespace

// A folder counts its listed files, a program its icon resources, and any other regular file is
// one icon; a path that fails every test gives 0.
std::size_t icon_file_count(const std::string& file) {
    if (file.empty()) return 0;
    if (is_folder(file)) return library_files(file).size();
    if (is_program_file(file)) {
        auto bytes = platform::read_regular_file(file, kIconFileLimit);
        return bytes ? pe_icon_count(as_bytes(*bytes)) : 0;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) ? 1 : 0;
}

// Splits at the last comma, and only if a whole signed number that fits 32 bits follows; otherwise
// the full text is the file with index 0. "/lib/a.dll,-12" gives "/lib/a.dll" and -12, whereas
// "/pics/red,blue.png" stays whole because "blue.png" is no number.
IconLocation icon_location_parse(std::string_view text) {
    const auto comma = text.rfind(',');
    if (comma == std::string_view::npos) return IconLocation{std::string(text), 0};
    std::string_view number = trim_unicode_space(text.substr(comma + 1));
    const bool negative = !number.empty() && number.front() == '-';
    if (!number.empty() && (number.front() == '+' || negative)) number.remove_prefix(1);
    // This also rejects a trailing comma and a lone sign, where no digits are left.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return IconLocation{std::string(text), 0};
    std::int64_t value = 0;
    for (const char c : number) {
        value = value * 10 + (c - '0');
        // Stops long digit strings before the 64-bit value can overflow. 2147483648 itself passes
        // here because its negative is the smallest int32; the check after the sign rejects it
        // when positive.
        if (value > std::int64_t{1} << 31) return IconLocation{std::string(text), 0};
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return IconLocation{std::string(text), 0};
    return IconLocation{std::string(text.substr(0, comma)), static_cast<std::int32_t>(value)};
}

// A folder counts as well, since its files are addressed by index just like the icons inside a
// program.
bool is_icon_resource_file(const std::string& path) {
    const std::string ext = file_extension(path);
    for (const char* known : {"exe", "dll", "ico", "icl", "cpl", "ocx", "mun"})
        if (ext == known) return true;
    return is_folder(path);
}

const std::vector<IconLibrary>& theme_icon_libraries() {
    // Built at the first call and kept, so themes installed later do not appear in this run.
    static const std::vector<IconLibrary> libraries = icon_libraries(icon_base_dirs(), 32);
    return libraries;
}

std::string default_icon_library() {
    const auto& all = theme_icon_libraries();
    for (const auto& library : all)
        if (library.context == "Places") return library.folder;
    return all.empty() ? std::string() : all.front().folder;
}

std::string icon_library_label(const IconLibrary& library) {
    return to_valid_utf8(library.theme) + " · " + to_valid_utf8(library.context);
}

void icon_library_list(IconFileGrid& grid) {
    for (const auto& library : theme_icon_libraries()) {
        // Labels show only theme and context, so two folders could share one; the folder path
        // keeps their ImGui ids apart.
        ImGui::PushID(library.folder.c_str());
        if (ImGui::Selectable(icon_library_label(library).c_str(), grid.file == library.folder)) {
            grid.file = library.folder;
            // The count belongs to the previous folder; clearing it makes icon_file_index_grid
            // count again.
            grid.count.reset();
            grid.page = 0;
        }
        ImGui::PopID();
    }
}

// Draws up to twelve cells and returns whether one was clicked. The cell's index runs through the
// whole file: with first 0, row 2 and column 3 it is 27. loads_left is shared with the caller's
// other rows and falls by one for each picture not yet in the cache.
bool icon_file_index_row(std::size_t first, unsigned row, std::size_t count, std::optional<std::string>& chosen,
                         const std::string& file, FolderIconTextures& cache, int& loads_left) {
    bool clicked = false;
    const auto picked = chosen ? std::optional(icon_location_parse(*chosen)) : std::nullopt;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    for (std::size_t c = 0; c < 12; ++c) {
        const std::size_t index = first + 12 * row + c;
        if (index >= count) break;
        if (c > 0) ImGui::SameLine();
        const Response r = sense_rect(ImGui::GetID(reinterpret_cast<const void*>(index + 1)), ImVec2(40, 40), true);
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        const bool selected = picked && picked->index >= 0 && static_cast<std::size_t>(picked->index) == index &&
                              paths_equal(picked->file, file);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        cell_look(dl, r, selected);
        const std::string location = file + "," + std::to_string(index);
        // Must spell the key as folder_icon_texture does for size 32. A source that failed is in
        // the cache as null and counts as loaded, so it does not use up the budget every frame.
        const bool loaded = cache.count(location + "|32") > 0;
        if (loaded || loads_left > 0) {
            if (!loaded) --loads_left;
            if (ImTextureID t = folder_icon_texture(cache, location, std::string(), 32))
                dl->AddImage(t, ImVec2(r.min.x + 6, r.min.y + 6), ImVec2(r.max.x - 6, r.max.y - 6));
        }
        hover_text(r, trf("Icon #{}", index));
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
    // The page is tested again beside the click because an unsigned 0 would wrap around.
    if (action_button("◀", false).clicked && page > 0) --page;
    ImGui::EndDisabled();
    ImGui::SameLine();
    label(trf("Page {} of {} · icons in total: {}", page + 1, pages, count), FontFamily::Proportional, 12.5f,
          pair(rgb(0x586174), rgb(0xB2B9C6)));
    ImGui::SameLine();
    ImGui::BeginDisabled(page + 1 >= pages);
    if (action_button("▶", false).clicked && page + 1 < pages) ++page;
    ImGui::EndDisabled();
}

bool icon_file_index_grid(IconFileGrid& grid, std::optional<std::string>& chosen, FolderIconTextures& cache) {
    // Counting may read the whole file, so it is done once until the count is cleared.
    if (!grid.count) grid.count = icon_file_count(grid.file);
    const std::size_t count = *grid.count;
    if (count == 0) {
        label(tr("This file has no icons"), FontFamily::Proportional, 14, pair(rgb(0x969EAE), rgb(0x7E8696)));
        return false;
    }
    // Rounds up, so one icon more than a full page makes a second page.
    const std::size_t pages = (count + kIconsPerPage - 1) / kIconsPerPage;
    // The page may come from a stored index that the file no longer reaches; it is pulled back to
    // the last page.
    if (pages > 0 && grid.page >= pages) grid.page = static_cast<unsigned>(pages - 1);
    // A page of pictures is read a few at a time so the dialog stays smooth.
    int loads_left = 6;
    // Rows of twelve make a page of 60, which kIconsPerPage has to match or icons would be skipped
    // or repeated. A click reaches the caller through chosen, not through the result.
    for (unsigned row = 0; row < 5; ++row)
        icon_file_index_row(grid.page * kIconsPerPage, row, count, chosen, grid.file, cache, loads_left);
    if (pages > 1) {
        space_y(4);
        icon_grid_pager(grid.page, pages, count);
    }
    // True when all six loads were spent, which means pictures may still be waiting for a later
    // frame.
    return loads_left <= 0;
}

const std::array<FolderColor, 12>& folder_colors() {
    static const std::array<FolderColor, 12> table{{
        {text_keyc("icon_grids", "Default"), std::nullopt},
        {text_key("Blue"), Rgb{0x16, 0x77, 0xFF}},
        {text_key("Teal"), Rgb{0x26, 0xBE, 0xA0}},
        {text_key("Green"), Rgb{0x34, 0xBA, 0x78}},
        {text_key("Yellow"), Rgb{0xF7, 0xB6, 0x3A}},
        {text_key("Orange"), Rgb{0xFF, 0x96, 0x46}},
        {text_key("Red"), Rgb{0xF0, 0x5A, 0x5A}},
        {text_key("Pink"), Rgb{0xEC, 0x48, 0x99}},
        {text_key("Purple"), Rgb{0x8B, 0x6C, 0xF0}},
        {text_key("Brown"), Rgb{0x92, 0x62, 0x39}},
        {text_key("Gray"), Rgb{0x64, 0x74, 0x8B}},
        {text_key("Black"), Rgb{0x21, 0x27, 0x37}},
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
        // The id is hashed from the name, so names within the grid must differ.
        const Response r =
            sense_rect(ImGui::GetID(entry.name.data(), entry.name.data() + entry.name.size()), ImVec2(38, 38), true);
        const bool selected = selected_possible && chosen == entry.icon;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        cell_look(dl, r, selected);
        // A chosen colour wins over the accent, so the selected cell is then told apart by its
        // fill and outline alone.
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
    // The |= always makes the call; a short-circuiting || would leave the second row undrawn after
    // a click in the first.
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
        hover_text(r, tr(row.name));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
        if (row.color) {
            dl->AddCircleFilled(c, 11, to_imu32(to_rgba(*row.color)), 32);
        } else {
            dl->AddCircle(c, 10.5f, to_imu32(icon_grey()), 32, 1.5f);
            dl->AddLine(ImVec2(c.x - 7, c.y + 7), ImVec2(c.x + 7, c.y - 7), to_imu32(icon_grey()), 1.5f);
        }
        // Both sides are optionals: no colour matches the Default entry, and a colour outside the
        // table marks no circle.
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
    // Without a colour the picker starts at the table's blue, but nothing is stored until the user
    // edits it.
    const Rgb shown = colour.value_or(Rgb{0x16, 0x77, 0xFF});
    float rgbf[3] = {shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f};
    if (ImGui::ColorEdit3("##any-colour", rgbf, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        // Rounding, not truncation, brings a channel back exactly: 22 / 255 * 255 may land just
        // under 22.
        colour = Rgb{static_cast<std::uint8_t>(std::lround(rgbf[0] * 255)),
                     static_cast<std::uint8_t>(std::lround(rgbf[1] * 255)),
                     static_cast<std::uint8_t>(std::lround(rgbf[2] * 255))};
        changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Any color")).c_str());
    ImGui::PopStyleVar();
    return changed;
}

ImTextureID folder_icon_texture(FolderIconTextures& cache, const std::string& source, const std::string& folder,
                                unsigned size) {
    // The folder is part of the key for "shell" alone; other sources share one texture across
    // folders. "/icons/places,3" at size 32 is kept as "/icons/places,3|32".
    const std::string key =
        source == "shell" ? "shell|" + folder + "|" + std::to_string(size) : source + "|" + std::to_string(size);
    // A stored null is returned too, so a source that failed is not read again.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    ImTextureID texture = nullptr;
    std::optional<std::string> file;
    if (source == "shell") {
        // The folder's own icon is the theme's folder icon.
        file = IconThemeChain::load(icon_base_dirs(), "Adwaita").find({"folder"}, static_cast<int>(size));
    } else {
        // "file,index" keeps the stored form: the index counts the icons of a
        // theme's folder; a file holds one picture.
        const IconLocation location = icon_location_parse(source);
        file = location.file;
        // Programs take their own path because the signed index has to reach the resource lookup;
        // icon_file_picture would always use icon 0.
        if (is_program_file(location.file)) {
            auto picture = program_icon_picture(location.file, location.index, size);
            if (picture) texture = texture_create(picture->rgba.data(), picture->side);
            cache.emplace(key, texture);
            return texture;
        }
        if (is_folder(location.file)) {
            const auto& files = library_files(location.file);
            const auto index = static_cast<std::size_t>(location.index);
            // An index outside the listing leaves no file, and the null texture is cached.
            file = location.index >= 0 && index < files.size() ? std::optional(files[index]) : std::nullopt;
        }
    }
    if (file) {
        auto picture = icon_file_picture(*file, size);
        if (picture) texture = texture_create(picture->rgba.data(), picture->side);
    }
    cache.emplace(key, texture);
    return texture;
}

std::string icon_location_label(const std::string& source) {
    if (source == "shell") return std::string(tr("Folder icon from the desktop"));
    const IconLocation location = icon_location_parse(source);
    const std::string name = to_valid_utf8(path_file_name(location.file).value_or(location.file));
    // The loader ignores the index of an .ico file, so the label leaves it out.
    if (is_icon_resource_file(location.file) && file_extension(location.file) != "ico")
        return trf("{}, icon #{}", name, location.index);
    return name;
}

}  // namespace varnwick
