/*
 * Keeps the settings as text, one line per value with tab-separated fields, and reads, merges and
 * writes that text. parse_settings starts from defaults and lets apply_line change them line by
 * line; serialize_settings writes the form it reads back. load_settings tries the main file, its
 * backup and a file in another folder, and records in the Settings whether a read failed, which
 * later makes write_settings_file refuse. A save holds a lock file while it reads the file again,
 * merges in the connections other instances changed, writes the backup and then replaces the file.
 * connection_baseline carries the connections as last loaded or saved, and the merge depends on
 * it.
 */
#include "infra/settings_file.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/percent_encoding.hpp"
#include "domain/theme_presets.hpp"
#include "domain/unicode_text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_ops.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

constexpr int kSharedAttempts = 30;
constexpr auto kSharedWait = std::chrono::milliseconds(100);

// --- small text helpers ----------------------------------------------------

bool is_blank(std::string_view s) {
    // Empty text counts as blank. A NUL byte does not, so a file of zeros is not taken for an
    // empty one.
    for (const char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    }
    return true;
}

// Gives at least one piece even for empty text, which lets apply_line read f[0] without a check. A
// separator at the end adds an empty last piece: "a," gives "a" and "". The pieces are views into
// s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Anything but "1" reads as off, including an empty field or "true".
bool flag(std::string_view v) { return v == "1"; }
std::string_view flag_text(bool b) { return b ? "1" : "0"; }

// Decimal digits with an optional "+" (and "-" where signed).
template <class T>
std::optional<T> parse_whole(std::string_view v) {
    // std::from_chars accepts no leading plus, so one is removed here. A second one is refused
    // below: "+5" gives 5, "++5" gives nothing.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() == '+') return std::nullopt;
    if (v.front() == '-' && !std::numeric_limits<T>::is_signed) return std::nullopt;
    T out{};
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole field must be used, so "12px" is refused, and a number too large for T is refused
    // instead of wrapping, such as "300" for an 8-bit value.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

// A decimal or exponent form with an optional sign; "inf" and "nan" parse
// too and are refused by the caller as not finite.
std::optional<float> parse_float(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() == '+') return std::nullopt;
    float out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

std::string width_text(float w) {
    // With the default rounding mode 64.5 becomes 64 and 65.5 becomes 66. The width must be
    // finite, because casting a NaN to an integer is undefined; apply_widths stores no other kind.
    const double r = std::nearbyint(static_cast<double>(w));  // halves to even
    return std::to_string(static_cast<long long>(r));
}

std::optional<Rgb> parse_colour(std::string_view v) {
    // Takes exactly "#" and six hexadecimal digits. "#1e90ff" gives 1*16+14 = 30, 9*16+0 = 144 and
    // 15*16+15 = 255.
    if (v.size() != 7 || v[0] != '#') return std::nullopt;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const int h = hex_digit_value(v[1 + 2 * i]), l = hex_digit_value(v[2 + 2 * i]);
        if (h < 0 || l < 0) return std::nullopt;
        parts[i] = h * 16 + l;
    }
    return Rgb{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
               static_cast<std::uint8_t>(parts[2])};
}

// The reverse of parse_colour, in lower case: 30 splits into 1 and 14 and is written as "1e".
std::string colour_text(const Rgb& c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    for (const std::uint8_t v : {c.r, c.g, c.b}) {
        out += kHex[v >> 4];
        out += kHex[v & 15];
    }
    return out;
}

// The name check of the duplicates' archive folder: a valid new file name
// that is not the name of the duplicates' journal folder.
bool duplicate_folder_name_ok(std::string_view name) {
    // check_file_name returns a value for a bad name, hence the negation. The journal's name is
    // refused in any ASCII letter case.
    return !check_file_name(name) && !ascii_equal_ignore_case(name, ".sorrelby-journal");
}

// Once the list is full, further values are dropped, so the entries that come first in the file
// are the ones kept.
void push_limited(std::vector<std::string>& list, std::string value) {
    if (list.size() < history_limit) list.push_back(std::move(value));
}

// --- parsing ----------------------------------------------------------------

void apply_widths(ColumnWidths& widths, const std::vector<std::string_view>& f, std::size_t first, std::size_t count) {
    // Stops at the end of the line or at count, whichever comes first. A missing or unreadable
    // field leaves that width as it was, and a readable one is forced into range: 10 becomes 64
    // and 5000 becomes 2000.
    for (std::size_t i = 0; i < count && first + i < f.size(); ++i) {
        const auto v = parse_float(f[first + i]);
        if (v && std::isfinite(*v)) widths[i] = std::clamp(*v, 64.0f, 2000.0f);
    }
}

// Order and visibility are judged apart, so a bad order does not discard a good visibility text.
// The order is taken whole or not at all.
void apply_columns(ColumnLayout& layout, std::string_view order_text, std::string_view visibility) {
    std::vector<std::size_t> order;
    bool ok = true;
    for (const auto part : split(order_text, ',')) {
        const auto n = parse_whole<std::size_t>(part);
        if (!n) {
            ok = false;
            break;
        }
        order.push_back(*n);
    }
    if (ok && (order.size() == 4 || order.size() == 8)) {
        // The list is as long as the range of numbers sought, so finding each of them proves there
        // are no duplicates: "0,2,1,3" passes, while "0,1,1,3" lacks 2 and is dropped.
        for (std::size_t want = 0; want < order.size() && ok; ++want) {
            ok = std::find(order.begin(), order.end(), want) != order.end();
        }
        // A list of four replaces only the first four entries, which can leave the full order
        // inconsistent until parse_settings calls repair_column_layout.
        if (ok) std::copy(order.begin(), order.end(), layout.order.begin());
    }
    if ((visibility.size() == 4 || visibility.size() == 8) &&
        visibility.find_first_not_of("01") == std::string_view::npos) {
        // Column 0 cannot be hidden, so its digit is ignored: "0101" shows columns 0, 1 and 3 and
        // hides 2.
        for (std::size_t k = 1; k < visibility.size(); ++k) layout.visible[k] = visibility[k] == '1';
        layout.visible[0] = true;
    }
}

// Reads f[1] to f[5] without checking, so the caller must pass six fields, as apply_line does.
void apply_live_picture(LivePicture& p, const std::vector<std::string_view>& f) {
    p.sharp_bilinear = flag(f[1]) ? 1 : 0;
    p.crt_shader = flag(f[2]) ? 1 : 0;
    // Text that is no number gives the neutral value, while a number out of range goes to the
    // nearest limit: for brightness "abc" gives 0 and "150" gives 100.
    const auto number = [](std::string_view v, std::int32_t fallback, std::int32_t lo, std::int32_t hi) {
        const auto n = parse_whole<std::int32_t>(v);
        return n ? std::clamp(*n, lo, hi) : fallback;
    };
    p.brightness = number(f[3], 0, -100, 100);
    p.contrast = number(f[4], 100, 0, 200);
    p.saturation = number(f[5], 100, 0, 200);
}

std::optional<SavedConnection> parse_connection(const std::vector<std::string_view>& f) {
    // Five fields describe a plain connection and a sixth adds a port; another count refuses the
    // line.
    if (f.size() != 5 && f.size() != 6) return std::nullopt;
    SavedConnection c;
    c.name = unescape_setting_value(f[1]);
    c.address = unescape_setting_value(f[2]);
    c.key_file = unescape_setting_value(f[3]);
    c.remember_password = flag(f[4]);
    if (f.size() == 6) {
        // The port belongs to FTP addresses alone. A wrong scheme or a bad port rejects the whole
        // connection instead of quietly losing the port.
        if (f[2].substr(0, 6) != "ftp://") return std::nullopt;
        const auto port = parse_whole<std::uint32_t>(f[5]);
        // The range is checked before narrowing to 16 bits, where 65537 would turn into 1.
        if (!port || *port < 1 || *port > 65535) return std::nullopt;
        c.ultimate_http_port = static_cast<std::uint16_t>(*port);
    }
    return c;
}

// Needs at least four fields, which apply_line checks; the icon and the colour after them are
// optional.
Place parse_place(const std::vector<std::string_view>& f) {
    Place p;
    p.icon = place_icon_from_name(f[1]);
    p.name = unescape_setting_value(f[2]);
    p.path = unescape_setting_value(f[3]);
    if (f.size() > 4) {
        std::string icon = unescape_setting_value(f[4]);
        // An empty field means no custom icon, which is how serialize_settings writes a place
        // without one.
        if (!icon.empty()) p.custom_icon = std::move(icon);
    }
    // An empty or malformed colour leaves the place without a colour instead of refusing it.
    if (f.size() > 5) p.color = parse_colour(f[5]);
    return p;
}

// Applies one line; false when the line is not recognised.
bool apply_line(Settings& s, std::vector<Place>& file_places, bool& places_seen,
                const std::vector<std::string_view>& f) {
    const std::string_view key = f[0];
    const std::size_t n = f.size();
    // Answers true only for the right key with exactly one value, so the chain below stops at the
    // first match. A known key with the wrong number of fields matches nothing and ends as an
    // unrecognised line.
    const auto bool_key = [&](std::string_view name, bool& field) {
        if (key != name || n != 2) return false;
        field = flag(f[1]);
        return true;
    };
    if (bool_key("show_hidden", s.show_hidden) || bool_key("associated_icons", s.associated_icons) ||
        bool_key("dual", s.dual) || bool_key("regex", s.regex) || bool_key("case_sensitive", s.case_sensitive) ||
        bool_key("show_drives", s.show_drives) || bool_key("sidebar_labels", s.sidebar_labels) ||
        bool_key("restore_session", s.restore_session) || bool_key("tray_icon", s.tray_icon) ||
        bool_key("close_to_tray", s.close_to_tray) || bool_key("multi_instance", s.multi_instance) ||
        bool_key("live_lossless_audio", s.live_lossless_audio)) {
        return true;
    }
    if (key == "editor" && n == 2) {
        s.editor = unescape_setting_value(f[1]);
        return true;
    }
    if (key == "update_url" && n == 2) {
        s.update_url = unescape_setting_value(f[1]);
        return true;
    }
    // The bare key says that the file holds its own list of places, even an empty one. Without it,
    // a user who removed every place would get the built-in ones back.
    if (key == "places" && n == 1) {
        places_seen = true;
        return true;
    }
    if (key == "duplicate_folder_name" && n == 2) {
        // Read without unescaping, as serialize_settings writes this name unescaped.
        if (!duplicate_folder_name_ok(f[1])) return false;
        s.duplicate_folder_name = std::string(f[1]);
        return true;
    }
    if (key == "col_widths_left" || key == "col_widths_right") {
        // The number of fields is not checked: missing widths keep their defaults and surplus ones
        // are ignored.
        apply_widths(key == "col_widths_left" ? s.col_widths_left : s.col_widths_right, f, 1, stored_width_count);
        return true;
    }
    // The single line carries three widths for both panes, so it is applied to each side.
    if (key == "col_widths" && n == 4) {
        apply_widths(s.col_widths_left, f, 1, 3);
        apply_widths(s.col_widths_right, f, 1, 3);
        return true;
    }
    if ((key == "columns_left" || key == "columns_right") && n == 3) {
        apply_columns(key == "columns_left" ? s.columns_left : s.columns_right, f[1], f[2]);
        return true;
    }
    if (key == "language" && n == 2) {
        // Another code leaves the language as it was, yet the line still counts as recognised.
        if (f[1] == "en")
            s.language = Language::English;
        else if (f[1] == "ru")
            s.language = Language::Russian;
        return true;
    }
    if (key == "font" && n == 2) {
        std::string font = unescape_setting_value(f[1]);
        // An empty name would leave the theme without a font, so the current one is kept.
        if (!font.empty()) s.theme.font = std::move(font);
        return true;
    }
    if (key == "rounding" && n == 2) {
        // Text that is no number, or one that does not fit 8 bits, ends at 100 just like a value
        // above the limit: "40" gives 40, "300" and "abc" give 100.
        const auto v = parse_whole<std::uint8_t>(f[1]);
        s.theme.rounding = v && *v < 100 ? *v : 100;
        return true;
    }
    if (key == "theme" && n == 2) {
        s.theme.dark = f[1] == "dark";
        return true;
    }
    // An unknown preset name falls back to preset 0 and does not refuse the line.
    if ((key == "preset_light" || key == "preset_dark") && n == 2) {
        (key == "preset_light" ? s.theme.preset_light : s.theme.preset_dark) = theme_preset_from_name(f[1]).value_or(0);
        return true;
    }
    if (key == "live_capture" && n == 3) {
        // Refused before either field is stored, so the capture switch cannot be set without a
        // folder.
        if (f[2].empty()) return false;
        s.live_capture = flag(f[1]);
        s.live_capture_folder = unescape_setting_value(f[2]);
        return true;
    }
    if (key == "live_monitor_frame" && n == 2) {
        if (f[1] == "0")
            s.live_picture.monitor_frame = 0;
        else if (f[1] == "1" || f[1] == "cyberpunk")
            s.live_picture.monitor_frame = 1;
        else
            return false;
        return true;
    }
    if (key == "live_hide_border" && n == 2) {
        s.live_picture.hide_border = flag(f[1]) ? 1 : 0;
        return true;
    }
    if (key == "live_picture" && n == 6) {
        apply_live_picture(s.live_picture, f);
        return true;
    }
    if (n == 2 && (key == "rename_mask" || key == "find_mask" || key == "find_text")) {
        auto& list = key == "rename_mask" ? s.rename_mask_history
                     : key == "find_mask" ? s.find_mask_history
                                          : s.find_text_history;
        push_limited(list, unescape_setting_value(f[1]));
        return true;
    }
    if (key == "session_active" && n == 2) {
        s.session_active = f[1] == "1" ? 1 : 0;
        return true;
    }
    if ((key == "session_tab_left" || key == "session_tab_right") && n == 2) {
        auto& tabs = key == "session_tab_left" ? s.session_tabs_left : s.session_tabs_right;
        // Tabs over the limit are dropped, but the line still counts as recognised.
        if (tabs.size() < session_tab_limit) tabs.push_back(SessionTab{unescape_setting_value(f[1])});
        return true;
    }
    // An unreadable index becomes 0. It is not compared here with the number of tabs.
    if ((key == "session_cur_left" || key == "session_cur_right") && n == 2) {
        (key == "session_cur_left" ? s.session_cur_left : s.session_cur_right) =
            static_cast<std::size_t>(parse_whole<std::uint64_t>(f[1]).value_or(0));
        return true;
    }
    if (key == "hotkey" && (n == 2 || n == 3)) {
        // Without a third field the key is stored with an empty text, so the entry exists and
        // differs from a key the file does not mention. A later line for the same key replaces an
        // earlier one.
        s.hotkeys[unescape_setting_value(f[1])] = n == 3 ? unescape_setting_value(f[2]) : std::string();
        return true;
    }
    if (key == "connection") {
        auto c = parse_connection(f);
        if (!c) return false;
        s.connections.push_back(std::move(*c));
        return true;
    }
    if (key == "place" && n >= 4) {
        file_places.push_back(parse_place(f));
        places_seen = true;
        return true;
    }
    // An unknown line is skipped and not kept, so it will be absent after the next save. It does
    // not fail the file as long as another line is recognised.
    return false;
}

// --- files ------------------------------------------------------------------

// Reads the file whole, refusing what is not a regular file and what is
// larger than `max` (a file of that size takes ages to parse at every start).
Result<std::string> read_whole_file(const std::string& path, std::size_t max) {
    // Only the error for size gets a text of its own; the others go back unchanged, since
    // read_settings_file decides by their kind.
    auto text = platform::read_regular_file(path, max);
    if (!text && text.error().kind == ErrorKind::FileTooLarge) {
        return Error(ErrorKind::FileTooLarge, msg("The settings file is too large (more than 16 MiB)"));
    }
    return text;
}

Error unrecognised_error() {
    return Error(ErrorKind::InvalidData, msg("Unrecognized settings file format"));
}

// Says which file could not be read and why, after the request to restart.
Error read_failed_error(const Message& failure) {
    Message text = msg("The settings could not be read at startup. Check the file and restart Varnwick.");
    if (!failure.empty()) text += Message::outside(" ") + failure;
    return Error(ErrorKind::Other, std::move(text));
}

// Only a lock held by another process clears by waiting; a permission error
// on this host stays until the user changes something.
bool shared_error(const Error& e) { return e.kind == ErrorKind::WouldBlock; }

// Replaces the last extension of the file name, or appends one. A dot in a folder name does not
// count, nor does a leading dot after a slash: "/a/settings.txt" gives "/a/settings.bak",
// "/a.b/file" gives "/a.b/file.bak" and "/a/.conf" gives "/a/.conf.bak".
std::string replace_extension(std::string_view path, std::string_view ext) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    std::string base(path);
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) {
        base.resize(dot);
    }
    return base + "." + std::string(ext);
}

}  // namespace

// --- defaults of this host ---------------------------------------------------

std::vector<DefaultPlace> default_place_list() {
    const std::string home = platform::home_folder();
    const platform::UserDirs dirs = platform::user_dirs();
    // The order must match the indexes of default_place_folder_name, because entry i is tried
    // together with name i.
    const std::optional<std::string> xdg[6] = {dirs.desktop,  dirs.documents, dirs.download,
                                               dirs.pictures, dirs.music,     dirs.videos};
    std::array<std::optional<std::string>, 6> found;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string_view name = default_place_folder_name(i);
        for (const std::optional<std::string>& candidate :
             {xdg[i], std::optional<std::string>(platform::join_path(home, name)),
              std::optional<std::string>(platform::join_path(platform::join_path(home, "OneDrive"), name))}) {
            // The first existing folder wins: the user's configured one, then the one in the home
            // folder, then the one under OneDrive. If none exists the entry stays empty, which
            // default_place_list_from receives as not found.
            if (candidate && platform::is_existing_folder(*candidate)) {
                found[i] = candidate;
                break;
            }
        }
    }
    return default_place_list_from(home, found);
}

std::vector<Place> default_places(Language language) { return places_from_defaults(default_place_list(), language); }

void relabel_default_places(std::vector<Place>& places, Language language) {
    relabel_places(places, default_place_list(), language);
}

Settings default_settings() {
    const Language language = platform::environment_language();
    return settings_defaults(language, places_from_defaults(default_place_list(), language));
}

// --- where the files are -----------------------------------------------------

std::optional<std::string> config_dir() { return platform::config_dir(); }

std::optional<std::string> settings_file_path() {
    auto folder = platform::settings_folder();
    if (!folder) return std::nullopt;
    return platform::join_path(*folder, "settings.txt");
}

std::string settings_backup_path(std::string_view settings_path) { return replace_extension(settings_path, "bak"); }

std::string settings_lock_path(std::string_view settings_path) { return replace_extension(settings_path, "lock"); }

// For "settings.txt" this is "settings.damaged.bak", a different name from the ordinary backup, so
// neither overwrites the other.
std::string settings_damaged_backup_path(std::string_view settings_path) {
    return replace_extension(settings_path, "damaged.bak");
}

// --- text form ---------------------------------------------------------------

std::string escape_setting_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t start = pos;
        // The loop relies on next_code_point moving pos forward even when it fails; the bytes it
        // passed over are the ones written as hexadecimal. A lone byte E9 becomes a backslash and
        // "xe9".
        if (!next_code_point(value, pos)) {
            // Bytes that are not UTF-8 (names on this host are raw bytes)
            // keep their value instead of becoming U+FFFD.
            for (std::size_t i = start; i < pos; ++i) {
                const auto b = static_cast<unsigned char>(value[i]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            continue;
        }
        for (std::size_t i = start; i < pos; ++i) {
            const char c = value[i];
            switch (c) {
                // A backslash is doubled so that a name such as "a\new" is not read back with a
                // line break in it. Tabs and line feeds are replaced because they separate the
                // fields and the lines.
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                // A CR at the end of a line would be taken for a CRLF ending.
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
            }
        }
    }
    return out;
}

std::string unescape_setting_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // "\x" and two hexadecimal digits of a byte from 0x80 up is a byte
        // that is not UTF-8; anything else after a backslash keeps its old
        // meaning, so files written before read the same.
        if (next == 'x' && i + 2 < value.size()) {
            const int high = hex_digit_value(value[i + 1]), low = hex_digit_value(value[i + 2]);
            // A first digit of 8 or more means a byte from 0x80 up. "\xe9" gives 14*16+9 = 233,
            // while "\x41" fails the test and reads as "x41".
            if (high >= 8 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // An unknown escape loses its backslash and keeps the letter, which also turns a doubled
        // backslash into one.
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Does not fail: unreadable values keep defaults or fall back, and the caller judges the outcome
// by recognised and complete.
ParsedSettings parse_settings(std::string_view text) {
    ParsedSettings out;
    Settings& s = out.settings;
    // The places are left empty here because the built-in ones depend on the language, which is
    // known only after the last line.
    s = settings_defaults(platform::environment_language(), {});
    std::vector<Place> file_places;
    bool places_seen = false;
    while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // What the program writes ends with a line break and holds no NUL; a file
    // cut short by a crash or a full disk does not.
    out.complete = !text.empty() && text.back() == '\n' && text.find('\0') == std::string_view::npos;
    // The text after the last line break comes out as one empty line, which apply_line does not
    // recognise and which changes nothing. A single recognised line is enough to accept the file.
    for (std::string_view line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (apply_line(s, file_places, places_seen, split(line, '\t'))) out.recognised = true;
    }
    // Done after the loop because a four-number order may have replaced part of the default one.
    repair_column_layout(s.columns_left);
    repair_column_layout(s.columns_right);
    // Built-in favourites are named in the language the file chose.
    s.places = places_seen ? std::move(file_places) : places_from_defaults(default_place_list(), s.language);
    return out;
}

// The output is repeatable for equal settings, which lets write_settings_file compare it with the
// bytes on disk and skip a needless write.
std::string serialize_settings(const Settings& s) {
    std::string out;
    // The fields are views, some of them into temporary strings made in the call. Those live until
    // the end of the full expression, so they are valid while this lambda appends them; storing
    // the views would leave them dangling.
    const auto line = [&out](std::initializer_list<std::string_view> fields) {
        bool first = true;
        for (const auto f : fields) {
            if (!first) out += '\t';
            out += f;
            first = false;
        }
        out += '\n';
    };
    const auto text = [](std::string_view v) { return escape_setting_value(v); };
    line({"show_hidden", flag_text(s.show_hidden)});
    line({"associated_icons", flag_text(s.associated_icons)});
    line({"dual", flag_text(s.dual)});
    line({"regex", flag_text(s.regex)});
    line({"case_sensitive", flag_text(s.case_sensitive)});
    line({"show_drives", flag_text(s.show_drives)});
    line({"sidebar_labels", flag_text(s.sidebar_labels)});
    line({"editor", text(s.editor)});
    // Written even when there are no places, so that parse_settings does not bring back the
    // built-in list.
    line({"places"});
    // Goes out without escaping because apply_line takes this field as it stands.
    line({"duplicate_folder_name", to_valid_utf8(s.duplicate_folder_name)});
    for (const auto& [key, widths] :
         {std::pair{"col_widths_left", &s.col_widths_left}, std::pair{"col_widths_right", &s.col_widths_right}}) {
        out += key;
        for (const float w : *widths) out += "\t" + width_text(w);
        out += '\n';
    }
    for (const auto& [key, layout] :
         {std::pair{"columns_left", &s.columns_left}, std::pair{"columns_right", &s.columns_right}}) {
        std::string order, visible;
        for (std::size_t i = 0; i < column_count; ++i) {
            if (i > 0) order += ',';
            order += std::to_string(layout->order[i]);
            // Column 0 is written as shown whatever the stored flag says, which agrees with the
            // rule in apply_columns.
            visible += i == 0 || layout->visible[i] ? '1' : '0';
        }
        line({key, order, visible});
    }
    line({"restore_session", flag_text(s.restore_session)});
    line({"tray_icon", flag_text(s.tray_icon)});
    line({"close_to_tray", flag_text(s.close_to_tray)});
    // Written only once changed, so that a later default reaches everyone else.
    if (s.update_url != Settings().update_url) line({"update_url", text(s.update_url)});
    line({"multi_instance", flag_text(s.multi_instance)});
    line({"language", s.language == Language::English ? "en" : "ru"});
    line({"font", text(s.theme.font)});
    // The limit is the one apply_line uses. Comparing as int also makes std::to_string print a
    // number and not treat the byte as a character.
    line({"rounding", std::to_string(std::min<int>(s.theme.rounding, 100))});
    line({"theme", s.theme.dark ? "dark" : "light"});
    // A preset number without a name is written as "classic", so the line keeps its two fields.
    line({"preset_light", theme_preset_name(s.theme.preset_light).value_or("classic")});
    line({"preset_dark", theme_preset_name(s.theme.preset_dark).value_or("classic")});
    if (s.live_lossless_audio) line({"live_lossless_audio", "1"});
    if (s.live_capture_folder) {
        line({"live_capture", flag_text(s.live_capture), text(*s.live_capture_folder)});
    }
    line({"live_monitor_frame", s.live_picture.monitor_frame == 0 ? "0" : "cyberpunk"});
    line({"live_hide_border", flag_text(s.live_picture.hide_border != 0)});
    line({"live_picture", flag_text(s.live_picture.sharp_bilinear != 0), flag_text(s.live_picture.crt_shader != 0),
          std::to_string(s.live_picture.brightness), std::to_string(s.live_picture.contrast),
          std::to_string(s.live_picture.saturation)});
    for (const auto& m : s.rename_mask_history) line({"rename_mask", text(m)});
    line({"session_active", s.session_active == 1 ? "1" : "0"});
    for (const auto& t : s.session_tabs_left) line({"session_tab_left", text(t.path)});
    line({"session_cur_left", std::to_string(s.session_cur_left)});
    for (const auto& t : s.session_tabs_right) line({"session_tab_right", text(t.path)});
    line({"session_cur_right", std::to_string(s.session_cur_right)});
    for (const auto& [key, chords] : s.hotkeys) line({"hotkey", text(key), text(chords)});
    // The number of fields tells the reader whether a port is there, so a connection without one
    // is written with five fields and no empty sixth.
    for (const auto& c : s.connections) {
        if (c.ultimate_http_port) {
            line({"connection", text(c.name), text(c.address), text(c.key_file), flag_text(c.remember_password),
                  std::to_string(*c.ultimate_http_port)});
        } else {
            line({"connection", text(c.name), text(c.address), text(c.key_file), flag_text(c.remember_password)});
        }
    }
    for (const auto& m : s.find_mask_history) line({"find_mask", text(m)});
    for (const auto& m : s.find_text_history) line({"find_text", text(m)});
    // The six fields are written even if the icon or the colour is absent. An empty icon field
    // keeps the colour in position five, where parse_place looks for it.
    for (const auto& p : s.places) {
        line({"place", place_icon_name(p.icon), text(p.name), text(p.path),
              p.custom_icon ? text(*p.custom_icon) : std::string(), p.color ? colour_text(*p.color) : std::string()});
    }
    return out;
}

// --- reading and writing -------------------------------------------------------

Status retry_while_shared(const std::function<Status()>& attempt) {
    // The attempt may run many times, so it must be repeatable. Success, an error of another kind,
    // or the thirtieth failure returns at once without a further pause.
    for (int i = 1;; ++i) {
        Status s = attempt();
        if (s || i == kSharedAttempts || !shared_error(s.error())) return s;
        std::this_thread::sleep_for(kSharedWait);
    }
}

// Has three outcomes: an error, an empty optional for a file that is missing or blank, and the
// content. Callers must test both layers before using the value.
Result<std::optional<SettingsFileContent>> read_settings_file(std::string_view path, std::size_t max_bytes) {
    const std::string p(path);
    std::string bytes;
    const Status read = retry_while_shared([&]() -> Status {
        auto r = read_whole_file(p, max_bytes);
        if (!r) return r.error();
        // The raw bytes are kept beside the parsed settings because write_settings_file compares
        // them with the new text and copies them into the backup.
        bytes = std::move(*r);
        return {};
    });
    if (!read) {
        if (read.error().kind == ErrorKind::NotFound) return std::optional<SettingsFileContent>{};
        return read.error();
    }
    const std::string text = to_valid_utf8(bytes);
    if (is_blank(text)) return std::optional<SettingsFileContent>{};
    ParsedSettings parsed = parse_settings(text);
    // Text without one known line is an error and not an empty file. This stops
    // write_settings_file before it replaces something that is not a settings file.
    if (!parsed.recognised) return unrecognised_error();
    return std::optional<SettingsFileContent>{
        SettingsFileContent{std::move(parsed.settings), std::move(bytes), parsed.complete}};
}

Settings load_settings() {
    const auto root = platform::config_dir();
    if (!root) return default_settings();
    const std::string file = *settings_file_path();
    bool failed = false;
    Message failure;  // the first file that could not be read, and why
    // Keeps the text of the first failure, so a broken main file is the one named even if the
    // backup cannot be read either.
    const auto fail = [&](const std::string& path, const Error& e) {
        if (!failed) failure = msg("{}: {}", Message::outside(to_valid_utf8(path)), e.message);
        failed = true;
    };
    std::optional<Settings> found;

    auto main_file = read_settings_file(file);
    if (!main_file)
        fail(file, main_file.error());
    else if (*main_file)
        found = std::move((*main_file)->settings);

    // A file cut short gives way to a whole backup, which is what it was
    // before the write that broke it.
    if (!found || !(*main_file)->complete) {
        // Reached when the main file gave nothing or was cut short, so an incomplete result may
        // already be in found.
        const std::string backup_path = settings_backup_path(file);
        auto backup = read_settings_file(backup_path);
        if (!backup) {
            // A bad backup counts as a failure only if the main file gave nothing; otherwise the
            // shortened main file is used without an error.
            if (!found) fail(backup_path, backup.error());
        } else if (*backup && (!found || (*backup)->complete)) {
            found = std::move((*backup)->settings);
        }
    }
    // The other folder is tried only when the main file's name is surely not there, so a main file
    // that is present but blank or unreadable does not bring in values from elsewhere.
    if (!found && !platform::name_may_exist(file)) {
        const std::string legacy = platform::join_path(platform::join_path(*root, "Quillmere"), "settings.txt");
        auto old = read_settings_file(legacy);
        if (!old) {
            fail(legacy, old.error());
        } else if (*old) {
            found = std::move((*old)->settings);
            // Connections taken over from the other folder start with the password option off.
            for (auto& c : found->connections) c.remember_password = false;
        }
    }
    Settings s = found ? std::move(*found) : default_settings();
    // Records what this instance started from, so that a later merge can tell its own edits from
    // those of other instances.
    s.connection_baseline = s.connections;
    // Stays set even if the backup supplied the settings, so write_settings_file refuses to save
    // over a main file that could not be read.
    s.read_failed = failed;
    s.read_failure = std::move(failure);
    return s;
}

// Merges three states: the baseline, this instance's list and the file's. With baseline A and B, A
// edited here to A2, and a file holding A and C, the result is A2 and C: the edit stays, B was
// deleted elsewhere, and C was added elsewhere.
void merge_saved_connections(Settings& copy, const std::vector<SavedConnection>& from_file) {
    // Name, key file and password option are not part of the identity, so a connection renamed by
    // another instance is still found as the same one.
    const auto same_identity = [](const SavedConnection& a, const SavedConnection& b) {
        return a.address == b.address && a.ultimate_http_port == b.ultimate_http_port;
    };
    std::vector<SavedConnection> merged;
    for (const SavedConnection& c : copy.connections) {
        // Compares the whole connection, so a change to a single field makes it this instance's
        // own edit, which wins over the file.
        const bool untouched = std::find(copy.connection_baseline.begin(), copy.connection_baseline.end(), c) !=
                               copy.connection_baseline.end();
        if (!untouched) {
            merged.push_back(c);
            continue;
        }
        const auto on_disk = std::find_if(from_file.begin(), from_file.end(),
                                          [&](const SavedConnection& f) { return same_identity(f, c); });
        // An untouched connection takes the file's version, edits included. If the file no longer
        // has it, another instance deleted it and it is left out.
        if (on_disk != from_file.end()) merged.push_back(*on_disk);
    }
    for (const SavedConnection& f : from_file) {
        const auto matches = [&](const SavedConnection& c) { return same_identity(c, f); };
        // One known from the baseline was either handled above or removed here, so it must not
        // return. The second test avoids a duplicate when both instances added the same address;
        // this instance's entry stays.
        if (std::any_of(copy.connection_baseline.begin(), copy.connection_baseline.end(), matches) ||
            std::any_of(merged.begin(), merged.end(), matches)) {
            continue;
        }
        merged.push_back(f);
    }
    copy.connections = std::move(merged);
}

Status write_settings_file(Settings& settings, std::string_view path_text) {
    // Settings that came from a failed read may be mere defaults, and writing them would replace
    // the user's file.
    if (settings.read_failed) return read_failed_error(settings.read_failure);
    const std::string path(path_text);
    const std::size_t slash = path.rfind('/');
    // The folder is cut from the path, so a bare file name is refused.
    if (slash == std::string::npos) {
        return Error(ErrorKind::InvalidInput, msgc("delete", "invalid input parameter"));
    }
    // A missing settings folder (and its parents) is readable by the user alone.
    const std::string folder = path.substr(0, slash);
    if (Status s = platform::make_dirs(folder, 0700); !s) {
        return Error(s.error().kind, msg("{}: {}", folder, s.error().message));
    }

    // Declared at function level so that the lock lasts through the second read, the merge and
    // both writes. Released earlier, another instance could write in between and lose its changes.
    platform::FileLock lock;
    const std::string lock_path = settings_lock_path(path);
    const Status locked = retry_while_shared([&]() -> Status {
        auto l = platform::try_lock_file(lock_path);
        if (!l) return l.error();
        lock = std::move(*l);
        return {};
    });
    if (!locked) return locked;

    // The merge works on a copy, so a failure further down leaves the caller's settings and
    // baseline as they were.
    Settings copy = settings_clone(settings);
    auto on_disk = read_settings_file(path);
    // An unreadable or unrecognised file ends the save here, before anything is written over it.
    if (!on_disk) return on_disk.error();
    // A file cut short says nothing about what other instances did: its
    // missing connections were lost, not deleted.
    if (*on_disk && (*on_disk)->complete) merge_saved_connections(copy, (*on_disk)->settings.connections);

    const std::string text = serialize_settings(copy);
    // With the same text on disk nothing is written, so repeated saves do not replace the backup
    // with a copy of the current file.
    if (!*on_disk || text != (*on_disk)->bytes) {
        // The backup keeps the last whole file: a file cut short never
        // replaces it, but is kept beside it, so that nothing the program
        // could not read is lost by writing over it.
        if (*on_disk) {
            const std::string& old = (*on_disk)->bytes;
            const std::string backup = (*on_disk)->complete ? settings_backup_path(path)
                                                            : settings_damaged_backup_path(path);
            // The backup goes first, and its failure ends the save while the main file is still
            // untouched. In the other order the old content could be lost before it was kept.
            if (Status s = retry_while_shared([&] { return platform::safe_write_settings(backup, old); }); !s) {
                return s;
            }
        }
        if (Status s = retry_while_shared([&] { return platform::safe_write_settings(path, text); }); !s) {
            return s;
        }
    }
    // The saved list becomes the new baseline. Otherwise a connection added here would look like
    // an unsaved edit at each later save and come back after another instance deleted it.
    copy.connection_baseline = copy.connections;
    settings = std::move(copy);
    return {};
}

// Returns the reason for a failure; an empty result means the settings are saved and hold the
// merged connections.
std::optional<Message> save_settings(Settings& settings) {
    const auto path = settings_file_path();
    if (!path) return msg("Settings folder not found");
    if (Status s = write_settings_file(settings, *path); !s) return s.error().message;
    return std::nullopt;
}

}  // namespace varnwick
