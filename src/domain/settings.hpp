#pragma once
// The one configuration record of the application and the records inside it,
// with their defaults. Plain values: the holder owns everything.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/language.hpp"

namespace varnwick {

inline constexpr std::size_t column_count = 8;        // Name … Attributes
inline constexpr std::size_t stored_width_count = 7;  // every column but Name
inline constexpr std::size_t history_limit = 15;
// The tabs a pane's session may hold: a session is read before the window
// shows, and every tab in it lists its folder.
inline constexpr std::size_t session_tab_limit = 100;

struct ThemeSettings {
    std::string font = "montserrat";
    bool dark = false;
    std::uint8_t preset_light = 0;  // 0 … 15
    std::uint8_t preset_dark = 0;
    std::uint8_t rounding = 100;  // percent
    friend bool operator==(const ThemeSettings&, const ThemeSettings&) = default;
};

struct LivePicture {
    std::int32_t brightness = 0;     // −100 … 100
    std::int32_t contrast = 100;     // 0 … 200
    std::int32_t saturation = 100;   // 0 … 200
    std::uint8_t monitor_frame = 1;  // 1 = the monitor frame, 0 = none
    std::uint8_t hide_border = 0;
    std::uint8_t sharp_bilinear = 0;
    std::uint8_t crt_shader = 0;
    friend bool operator==(const LivePicture&, const LivePicture&) = default;
};

// Columns by index: 0 Name, 1 Modified, 2 Size, 3 Type, 4 Created, 5 Accessed,
// 6 Extension, 7 Attributes.
struct ColumnLayout {
    std::array<bool, column_count> visible = {true, true, true, true, false, false, false, false};
    std::array<std::size_t, column_count> order = {0, 1, 2, 3, 4, 5, 6, 7};
    friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
};

// Makes `order` a permutation of 0 … 7 (first occurrences kept in place,
// missing columns appended in index order) and shows the Name column.
void repair_column_layout(ColumnLayout& layout);

using ColumnWidths = std::array<float, stored_width_count>;
inline constexpr ColumnWidths default_column_widths = {170, 100, 150, 170, 170, 100, 110};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Icon identifiers of the favourites' icon library (values of the icon painter's kinds).
namespace place_icon {
inline constexpr std::uint8_t home = 1, pc = 2, document = 13, download = 14, image = 15, music = 16, video = 22,
                              drive = 23, trash = 25, copy = 28, desktop = 35, gear = 36, folder = 43, star = 44,
                              heart = 45, bookmark = 46, cloud = 47, code = 48, work = 49, book = 50, archive = 51,
                              game = 52;
}

struct PlaceIconName {
    std::string_view name;  // as the settings file stores it
    std::uint8_t icon;
};
// The icons a favourite can wear.
inline constexpr std::array<PlaceIconName, 22> place_icon_library{{
    {"folder", place_icon::folder},     {"home", place_icon::home},         {"pc", place_icon::pc},
    {"desktop", place_icon::desktop},   {"document", place_icon::document}, {"download", place_icon::download},
    {"image", place_icon::image},       {"music", place_icon::music},       {"video", place_icon::video},
    {"drive", place_icon::drive},       {"star", place_icon::star},         {"heart", place_icon::heart},
    {"bookmark", place_icon::bookmark}, {"cloud", place_icon::cloud},       {"code", place_icon::code},
    {"work", place_icon::work},         {"book", place_icon::book},         {"archive", place_icon::archive},
    {"game", place_icon::game},         {"gear", place_icon::gear},         {"trash", place_icon::trash},
    {"copy", place_icon::copy},
}};
// The settings name of a library icon ("folder" for any kind outside it).
std::string_view place_icon_name(std::uint8_t icon);
// The icon stored under a name; exact match, anything else is the folder.
std::uint8_t place_icon_from_name(std::string_view name);

struct Place {
    std::string name;
    std::string path;  // empty = This PC
    std::optional<std::string> custom_icon;
    std::optional<Rgb> color;
    std::uint8_t icon = place_icon::folder;
    friend bool operator==(const Place&, const Place&) = default;
};

struct SessionTab {
    std::string path;  // empty = This PC
    friend bool operator==(const SessionTab&, const SessionTab&) = default;
};

struct SavedConnection {
    std::string name;
    std::string address;
    std::string key_file;
    std::optional<std::uint16_t> ultimate_http_port;
    bool remember_password = false;
    friend bool operator==(const SavedConnection&, const SavedConnection&) = default;
};

// "ultimate:{port}:{address}" with an Ultimate port, else the address: the
// identity under which a connection is merged and its password filed.
std::string saved_connection_key(const SavedConnection& c);

struct DefaultPlace {
    std::string path;
    TextKey name;
    std::uint8_t icon = place_icon::folder;
};

struct Settings {
    bool show_hidden = false;
    bool associated_icons = false;
    bool dual = true;
    bool regex = false;
    bool case_sensitive = false;
    bool show_drives = true;
    bool sidebar_labels = false;
    std::string editor;
    std::vector<Place> places;
    std::string duplicate_folder_name = "Duplicates";
    ColumnWidths col_widths_left = default_column_widths;
    ColumnWidths col_widths_right = default_column_widths;
    ColumnLayout columns_left;
    ColumnLayout columns_right;
    bool restore_session = true;
    bool tray_icon = true;
    bool close_to_tray = false;
    // Where the update check asks for the latest release (HTTPS only).
    std::string update_url = "https://api.github.com/repos/varnwick/varnwick/releases/latest";
    bool multi_instance = false;
    Language language = Language::English;
    ThemeSettings theme;
    bool live_lossless_audio = false;
    bool live_capture = false;
    std::optional<std::string> live_capture_folder;
    LivePicture live_picture;
    std::vector<std::string> rename_mask_history;
    std::size_t session_active = 0;
    std::vector<SessionTab> session_tabs_left;
    std::vector<SessionTab> session_tabs_right;
    std::size_t session_cur_left = 0;
    std::size_t session_cur_right = 0;
    std::map<std::string, std::string> hotkeys;
    std::vector<SavedConnection> connections;
    std::vector<std::string> find_mask_history;
    std::vector<std::string> find_text_history;
    // Never stored: the connections as this process last read or wrote them,
    // and whether a settings file existed at start-up but could not be read
    // (with the file and the reason, in the interface language).
    std::vector<SavedConnection> connection_baseline;
    bool read_failed = false;
    Message read_failure;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline Settings settings_clone(const Settings& s) { return s; }

// The defaults with the given language and favourites.
Settings settings_defaults(Language language, std::vector<Place> places);

// The built-in favourites: This PC, the home folder, then Desktop, Documents,
// Downloads, Pictures, Music and Videos where `found` holds the folder that
// exists for them (index 0 Desktop … 5 Videos).
std::vector<DefaultPlace> default_place_list_from(const std::string& home,
                                                  const std::array<std::optional<std::string>, 6>& found);

// The English folder names under the home folder, index 0 Desktop … 5 Videos.
std::string_view default_place_folder_name(std::size_t index);

// Favourites made from the defaults, named in `language`.
std::vector<Place> places_from_defaults(const std::vector<DefaultPlace>& defaults, Language language);

// A favourite that still carries a default's name on that default's folder
// takes the name of `language`; renamed favourites keep their names.
void relabel_places(std::vector<Place>& places, const std::vector<DefaultPlace>& defaults, Language language);

}  // namespace varnwick
