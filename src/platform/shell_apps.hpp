#pragma once
// The desktop's applications for a file: the `.desktop` files under the XDG
// data folders, the MIME associations of every `mimeapps.list` (defaults,
// added and removed ones) and the `MimeType=` each application declares;
// and starting one of them with files, its `Exec` line parsed into an
// argument vector first so that a file name is always one argument and never
// part of a command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

struct DesktopApp {
    std::string id;    // "org.example.Editor.desktop"
    std::string name;  // in the session's language where the file has it
    std::string exec;  // the Exec value, its string escapes already undone
    std::string icon;
    std::string file;  // the .desktop file itself (for %k)
    std::optional<std::string> working_dir;  // Path=
    bool terminal = false;
};

// Where the associations and applications are looked for, most important
// first.
struct AppSearchDirs {
    std::vector<std::string> config_dirs;  // XDG_CONFIG_HOME, then XDG_CONFIG_DIRS
    std::vector<std::string> data_dirs;    // XDG_DATA_HOME, then XDG_DATA_DIRS
};
AppSearchDirs app_search_dirs();

// The applications that open files of the MIME type: the default one first,
// then the added associations, then those declaring the type; an application
// the associations remove, hidden, or without Exec is left out.
std::vector<DesktopApp> apps_for_type(const std::string& mime_type, const AppSearchDirs& dirs);

// The MIME type of a local item: "inode/directory" for a folder, else what
// its name says (shared-mime-info globs), else what its first bytes say.
std::string mime_type_of_item(const std::string& path);

// The argument vectors that start the application with the files: one
// vector when its Exec takes a list (%F, %U) or no file, else one per file
// (%f, %u). A malformed Exec gives an error naming the application.
Result<std::vector<std::vector<std::string>>> app_exec_argvs(const DesktopApp& app,
                                                              const std::vector<std::string>& paths);

// Starts the application with the files (in a terminal when it asks for
// one), in its own Path= folder or else in `folder`.
Status launch_app(const DesktopApp& app, const std::vector<std::string>& paths, const std::string& folder);

}  // namespace varnwick::platform
