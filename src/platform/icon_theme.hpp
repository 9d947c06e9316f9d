#pragma once
// The desktop's icons: the MIME type of a file from its name (shared-mime-info
// globs) or, where the name says nothing, from its first bytes; the icon
// names of a type; the file of an icon in a theme chain (index.theme with
// Inherits, ending in hicolor); and a square RGBA picture of a PNG, SVG or
// ICO file at a size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

// Rows from the top, straight (not premultiplied) alpha.
struct IconPicture {
    unsigned side = 0;
    std::vector<std::uint8_t> rgba;
};

// The glob table of shared-mime-info ("weight:type:glob[:flags]" lines of
// every `mime/globs2` under the data folders, the first file winning).
class MimeGlobs {
public:
    static MimeGlobs load(const std::vector<std::string>& data_dirs);
    void add(int weight, std::string type, std::string glob, bool case_sensitive);
    // The type a file name says; none when no glob matches.
    std::optional<std::string> type_of_name(std::string_view name) const;

private:
    struct Glob {
        int weight;
        std::string type;
        std::string pattern;
        bool case_sensitive;
    };
    std::vector<Glob> globs_;
};

// The type of a file's content when its name says nothing: programs, scripts,
// text or plain data.
std::string mime_type_of_content(const std::string& path);

// Icon names to try for a type, best first: "text-plain", the generic icon
// of the type, "text-x-generic".
std::vector<std::string> mime_icon_names(const std::string& type);

struct IconThemeDir {
    std::string subdir;
    int size = 0;
    int min_size = 0;
    int max_size = 0;
    int threshold = 2;
    std::string context;  // "Places", "MimeTypes", "Apps"…
    enum class Kind { Fixed, Scalable, Threshold } kind = Kind::Threshold;
};
struct IconThemeInfo {
    std::string name;
    std::vector<std::string> roots;  // every base folder holding this theme
    std::vector<IconThemeDir> dirs;
    std::vector<std::string> inherits;
};

class IconThemeChain {
public:
    // `theme` and what it inherits, then hicolor, from the icon folders given
    // (searched in order). Unknown themes are left out.
    static IconThemeChain load(const std::vector<std::string>& icon_dirs, const std::string& theme);
    // The file of the first name found at or nearest to `size`.
    std::optional<std::string> find(const std::vector<std::string>& names, int size) const;
    const std::vector<IconThemeInfo>& themes() const { return themes_; }

private:
    std::vector<IconThemeInfo> themes_;
    std::vector<std::string> fallback_dirs_;  // pixmaps
};

// One context of one theme at one size: a folder of icon files that the
// favourite editor offers as a library to pick from.
struct IconLibrary {
    std::string theme;
    std::string context;
    std::string folder;
};
// Every theme under the icon folders (the first folder holding a theme
// wins), each context in the folder nearest to `size` that holds icons;
// ordered by theme, then context.
std::vector<IconLibrary> icon_libraries(const std::vector<std::string>& icon_dirs, int size);
// The PNG and SVG files of a library folder, ordered by name.
std::vector<std::string> icon_library_files(const std::string& folder);

// The data folders: $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS
// (else /usr/local/share:/usr/share).
std::vector<std::string> xdg_data_dirs();
// The icon folders: ~/.icons, then "icons" under every data folder.
std::vector<std::string> icon_base_dirs();

// A picture of an icon file at side × side: PNG and other raster images
// decoded and scaled, SVG rendered, ICO read by its own decoder.
Result<IconPicture, std::string> icon_picture_load(const std::string& path, unsigned side);

// The largest picture of an ICO file's data (PNG and 32/24-bit BMP entries).
Result<IconPicture, std::string> ico_decode(const std::vector<std::uint8_t>& data);

// The same picture scaled to fit side × side and centred on transparency.
IconPicture picture_fit_square(const std::vector<std::uint8_t>& rgba, unsigned width, unsigned height, unsigned side);

}  // namespace varnwick
