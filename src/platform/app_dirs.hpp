#pragma once
// Where the program keeps its settings and which folders of the user it knows
// about, from the environment of this host.
#include <optional>
#include <string>

#include "domain/language.hpp"
#include "platform/local_fs.hpp"  // join_path

namespace varnwick::platform {

// The settings root: APPDATA, else XDG_CONFIG_HOME, else HOME + "/.config".
// Empty or relative values count as unset; nothing when none is usable.
std::optional<std::string> config_dir();

// The root joined with "Varnwick": the folder of "settings.txt".
std::optional<std::string> settings_folder();

// The user's home folder: HOME when absolute, else the password database,
// else "/". Never fails.
std::string home_folder();

// The user folders of the desktop (from "user-dirs.dirs" in the XDG config
// folder), which may carry localised names. A folder that is unset, or set
// to the home folder itself (how the desktop marks it as unused), is absent.
struct UserDirs {
    std::optional<std::string> desktop, documents, download, pictures, music, videos;
};
UserDirs user_dirs();

// The interface language of the session: LC_ALL, LC_MESSAGES, LANG in that
// order (the first non-empty one); Russian when it begins with "ru".
Language environment_language();

// True for an existing folder (links to folders count).
bool is_existing_folder(const std::string& path);

}  // namespace varnwick::platform
