#pragma once
// The settings file: one UTF-8 text file, one setting per line ("key", TAB,
// fields separated by TABs). Loaded at start-up with fallbacks (backup, the
// legacy folder, defaults); saved under a lock file after re-reading the file
// and merging the saved connections other running instances wrote meanwhile.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "domain/settings.hpp"

namespace varnwick {

// --- Defaults of this host -------------------------------------------------

// The defaults: favourites from the folders that exist now, the language of
// the session's environment.
Settings default_settings();
// The built-in favourites for the current home folder and the desktop's user
// folders (which may carry localised names), else the English names under
// the home folder, else the same under "OneDrive".
std::vector<DefaultPlace> default_place_list();
// default_place_list named in `language`.
std::vector<Place> default_places(Language language);
// Called right after the interface language changed.
void relabel_default_places(std::vector<Place>& places, Language language);

// --- Where the files are ---------------------------------------------------

// The settings root (see platform/app_dirs), or nothing.
std::optional<std::string> config_dir();
// "<root>/Varnwick/settings.txt", or nothing without a root.
std::optional<std::string> settings_file_path();
// The backup and lock files of a settings file: the extension replaced.
std::string settings_backup_path(std::string_view settings_path);
std::string settings_lock_path(std::string_view settings_path);
// Where a file cut short is kept when a save writes over it
// ("settings.damaged.bak"): the backup keeps the last whole file.
std::string settings_damaged_backup_path(std::string_view settings_path);

// --- Text form -------------------------------------------------------------

// A backslash, TAB, LF and CR are written as a backslash followed by itself,
// "t", "n", "r"; every byte that is not part of well-formed UTF-8 as a
// backslash, "x" and two hexadecimal digits, so raw names come back byte for byte.
std::string escape_setting_value(std::string_view value);
std::string unescape_setting_value(std::string_view value);

struct ParsedSettings {
    Settings settings;
    bool recognised = false;  // at least one line was understood
    bool complete = false;    // ends with a line break and holds no NUL byte
};
ParsedSettings parse_settings(std::string_view text);
std::string serialize_settings(const Settings& settings);

// --- Reading and writing ---------------------------------------------------

struct SettingsFileContent {
    Settings settings;
    std::string bytes;      // exactly what was read
    bool complete = false;  // not cut short (see ParsedSettings)
};

// The largest settings file that is read: anything larger fails with a clear
// error instead of taking minutes (or all memory) at every start.
inline constexpr std::size_t kSettingsFileLimit = 16u * 1024 * 1024;

// Nothing for an absent or blank file; an error for an unreadable,
// unrecognised or too large one.
Result<std::optional<SettingsFileContent>> read_settings_file(std::string_view path,
                                                              std::size_t max_bytes = kSettingsFileLimit);

// Start-up: the file, else its backup, else the legacy file, else defaults.
// A file cut short gives way to a whole backup. Never fails; a read failure
// is remembered in `read_failed`, the file and the reason in `read_failure`.
Settings load_settings();

// Saves under the lock: re-reads the file, merges saved connections, writes
// nothing when the text is unchanged, keeps the replaced text in the backup
// unless it was cut short (the backup then keeps the last whole file and the
// text cut short goes to settings_damaged_backup_path).
// On success the record becomes the merged copy that was written.
Status write_settings_file(Settings& settings, std::string_view path);

// write_settings_file on the program's own file; the error, if any.
std::optional<Message> save_settings(Settings& settings);

// Brings the file's connection changes (made by other instances since this
// process last read or wrote them) into `copy`.
void merge_saved_connections(Settings& copy, const std::vector<SavedConnection>& from_file);

// Runs `attempt` up to 30 times 100 ms apart while it fails because another
// process holds a lock (the would-block kind); other errors end it at once.
Status retry_while_shared(const std::function<Status()>& attempt);

}  // namespace varnwick
