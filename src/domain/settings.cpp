/*
 * Repairs column orders, converts icons to names and back, builds connection keys and makes the
 * built-in favourites. The favourites take two steps: default_place_list_from yields entries that
 * carry a TextKey instead of words, and places_from_defaults words them in one language.
 * relabel_places compares existing favourites with such entries to reword them in another
 * language.
 */
#include "domain/settings.hpp"

#include <algorithm>

#include "domain/path_text.hpp"

namespace varnwick {
namespace {

struct DefaultFolder {
    std::string_view folder;
    TextKey name;
    std::uint8_t icon;
};

// Row order matters: the index into this table is also the index into `found`, so index 3 must
// mean Pictures in both. Reordering the rows alone would give folders the wrong name and icon.
constexpr DefaultFolder kDefaultFolders[] = {
    {"Desktop", text_key("Desktop"), place_icon::desktop},
    {"Documents", text_key("Documents"), place_icon::document},
    {"Downloads", text_key("Downloads"), place_icon::download},
    {"Pictures", text_key("Pictures"), place_icon::image},
    {"Music", text_key("Music"), place_icon::music},
    {"Videos", text_key("Videos"), place_icon::video},
};

}  // namespace

// An order of {2, 2, 9, 0, 1, 3, 4, 5} keeps 2, 0, 1, 3, 4, 5, dropping the repeat and the
// out-of-range 9, then gains 6 and 7. Each column is written once, so `n` ends at column_count and
// never runs past the array.
void repair_column_layout(ColumnLayout& layout) {
    std::array<bool, column_count> seen{};
    std::array<std::size_t, column_count> order{};
    std::size_t n = 0;
    for (const std::size_t c : layout.order) {
        if (c < column_count && !seen[c]) {
            seen[c] = true;
            order[n++] = c;
        }
    }
    for (std::size_t c = 0; c < column_count; ++c) {
        if (!seen[c]) order[n++] = c;
    }
    layout.order = order;
    layout.visible[0] = true;
}

std::string_view place_icon_name(std::uint8_t icon) {
    for (const PlaceIconName& i : place_icon_library) {
        if (i.icon == icon) return i.name;
    }
    return "folder";
}

std::uint8_t place_icon_from_name(std::string_view name) {
    for (const PlaceIconName& i : place_icon_library) {
        if (i.name == name) return i.icon;
    }
    return place_icon::folder;
}

std::string saved_connection_key(const SavedConnection& c) {
    // The presence of a port decides, not its value: "host" with port 80 gives "ultimate:80:host",
    // a different identity from plain "host".
    if (c.ultimate_http_port) {
        return "ultimate:" + std::to_string(*c.ultimate_http_port) + ":" + c.address;
    }
    return c.address;
}

Settings settings_defaults(Language language, std::vector<Place> places) {
    Settings s;
    s.language = language;
    s.places = std::move(places);
    return s;
}

std::string_view default_place_folder_name(std::size_t index) {
    return index < std::size(kDefaultFolders) ? kDefaultFolders[index].folder : std::string_view{};
}

std::vector<DefaultPlace> default_place_list_from(const std::string& home,
                                                  const std::array<std::optional<std::string>, 6>& found) {
    std::vector<DefaultPlace> out;
    out.push_back({"", text_key("This PC"), place_icon::pc});
    out.push_back({home, text_key("Home folder"), place_icon::home});
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!found[i]) continue;
        const auto& f = kDefaultFolders[i];
        out.push_back({*found[i], f.name, f.icon});
    }
    return out;
}

std::vector<Place> places_from_defaults(const std::vector<DefaultPlace>& defaults, Language language) {
    std::vector<Place> out;
    for (const auto& d : defaults) {
        Place p;
        p.name = std::string(tr(language, d.name));
        p.path = d.path;
        p.icon = d.icon;
        out.push_back(std::move(p));
    }
    return out;
}

void relabel_places(std::vector<Place>& places, const std::vector<DefaultPlace>& defaults, Language language) {
    for (Place& p : places) {
        // Both languages are tried because a favourite does not record which one named it. The
        // path must agree too, so a default's name on some other folder is left alone.
        const auto match = std::find_if(defaults.begin(), defaults.end(), [&](const DefaultPlace& d) {
            return paths_equal(d.path, p.path) &&
                   (p.name == tr(Language::Russian, d.name) || p.name == tr(Language::English, d.name));
        });
        if (match != defaults.end()) p.name = std::string(tr(language, match->name));
    }
}

}  // namespace varnwick
