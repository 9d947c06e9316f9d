/*
 * Finds the desktop applications that can open a MIME type and starts them on given files.
 * apps_for_type indexes the .desktop files of the data folders, lets the mimeapps.list files order
 * and filter the ids, and reads those left into DesktopApp values. app_exec_argvs turns such a
 * value and a set of paths into one or more argument vectors, which launch_app wraps in a terminal
 * where needed and starts in turn. The index and the lists are read anew on each apps_for_type
 * call, so newly installed applications show up without a refresh.
 */
#include "platform/shell_apps.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/app_dirs.hpp"
#include "platform/desktop_open.hpp"
#include "platform/icon_theme.hpp"
#include "platform/local_fs.hpp"
#include "platform/process_launch.hpp"

namespace varnwick::platform {
namespace {

constexpr const char* kDesktopGroup = "Desktop Entry";

struct KeyFileFree {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// Takes ownership of a GLib string. Null, which a missing key gives, becomes empty, so callers
// test for empty only.
std::string take_gchar(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// A relative value counts as unset, and the caller's default applies.
std::optional<std::string> desktop_env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;
    return std::string(v);
}

// Splits at colons and keeps absolute parts only: "/a::b:/c" gives "/a" and "/c". The fallback
// also applies when the variable is set but no part survives.
std::vector<std::string> desktop_env_paths(const char* name, std::vector<std::string> fallback) {
    const char* v = std::getenv(name);
    std::vector<std::string> out;
    if (v && *v) {
        std::string_view rest(v);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty() && part[0] == '/') out.emplace_back(part);
            // Must come before the prefix is removed: npos + 1 wraps to 0, so the last part would
            // be read forever.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return out.empty() ? fallback : out;
}

// Gives nothing for a file that cannot be parsed, is of another Type, is Hidden or has no Exec.
// Errors are not collected, since a missing key already reads as empty or false.
std::optional<DesktopApp> read_desktop_file(const std::string& file, std::string id) {
    KeyFile kf(g_key_file_new());
    if (!g_key_file_load_from_file(kf.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    GKeyFile* f = kf.get();
    if (take_gchar(g_key_file_get_string(f, kDesktopGroup, "Type", nullptr)) != "Application") return std::nullopt;
    if (g_key_file_get_boolean(f, kDesktopGroup, "Hidden", nullptr)) return std::nullopt;
    DesktopApp app;
    app.id = std::move(id);
    app.file = file;
    app.exec = take_gchar(g_key_file_get_string(f, kDesktopGroup, "Exec", nullptr));
    if (app.exec.empty()) return std::nullopt;
    app.name = take_gchar(g_key_file_get_locale_string(f, kDesktopGroup, "Name", nullptr, nullptr));
    if (app.name.empty()) app.name = app.id;
    app.icon = take_gchar(g_key_file_get_string(f, kDesktopGroup, "Icon", nullptr));
    // Left unset without a Path, which is how launch_app knows to use the caller's folder instead.
    if (std::string path = take_gchar(g_key_file_get_string(f, kDesktopGroup, "Path", nullptr)); !path.empty())
        app.working_dir = std::move(path);
    app.terminal = g_key_file_get_boolean(f, kDesktopGroup, "Terminal", nullptr);
    return app;
}

// A missing group or key yields null with n at 0, so the loop is skipped and g_strfreev accepts
// the null.
std::vector<std::string> desktop_key_list(GKeyFile* f, const char* group, const std::string& key) {
    gsize n = 0;
    gchar** values = g_key_file_get_string_list(f, group, key.c_str(), &n, nullptr);
    std::vector<std::string> out;
    for (gsize i = 0; i < n; ++i)
        if (values[i][0] != '\0') out.emplace_back(values[i]);
    g_strfreev(values);
    return out;
}

// Every application of the data folders by desktop file id; the first
// folder holding an id wins (the user's own over the system's).
class AppIndex {
public:
    explicit AppIndex(const std::vector<std::string>& data_dirs) {
        for (const auto& dir : data_dirs) scan(dir + "/applications");
    }
    const std::vector<std::pair<std::string, std::string>>& files() const { return files_; }
    std::optional<std::string> file_of(const std::string& id) const {
        for (const auto& [i, f] : files_)
            if (i == id) return f;
        return std::nullopt;
    }

private:
    void scan(const std::string& root) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(root, ec), end;
        // A missing root sets ec and ends the scan at once. An error from is_regular_file skips
        // just that entry, because increment resets ec before the next test.
        for (; !ec && it != end; it.increment(ec)) {
            const auto& p = it->path();
            if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            // Subfolders become part of the id: "office/writer.desktop" under the root is filed as
            // "office-writer.desktop".
            std::string id = p.lexically_relative(root).string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The id is claimed before the file's content is read, so a Hidden entry in an earlier
            // folder also masks the same id in later ones.
            if (!seen_.insert(id).second) continue;
            files_.emplace_back(std::move(id), p.string());
        }
    }
    std::set<std::string> seen_;
    std::vector<std::pair<std::string, std::string>> files_;
};

// The mimeapps.list files in the order they count.
std::vector<std::string> mimeapps_files(const AppSearchDirs& dirs) {
    std::vector<std::string> out;
    for (const auto& d : dirs.config_dirs) out.push_back(d + "/mimeapps.list");
    for (const auto& d : dirs.data_dirs) out.push_back(d + "/applications/mimeapps.list");
    return out;
}

// Escapes what a URI cannot hold, a space becoming %20. GLib returns null for a path that is not
// absolute, and the plain prefix is used then.
std::string desktop_file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri ? take_gchar(uri) : "file://" + path;
}

// One argument with its single-file codes expanded; `file` may be absent
// when the launch carries no file.
std::string expand_codes(std::string_view arg, const DesktopApp& app, const std::string* file) {
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        // A percent sign that ends the word is copied as it is, which also keeps the read of the
        // code below in range.
        if (arg[i] != '%' || i + 1 == arg.size()) {
            out += arg[i];
            continue;
        }
        const char code = arg[++i];
        // With the name Editor, "--title=%c" becomes "--title=Editor", and "50%%" becomes "50%".
        if (code == '%') out += '%';
        else if (code == 'f' && file) out += *file;
        else if (code == 'u' && file) out += desktop_file_uri(*file);
        else if (code == 'c') out += app.name;
        else if (code == 'k') out += app.file;
        // Every other code (deprecated or unknown) stands for nothing.
    }
    return out;
}

}  // namespace

AppSearchDirs app_search_dirs() {
    AppSearchDirs dirs;
    const std::string home = home_folder();
    dirs.config_dirs.push_back(desktop_env_path("XDG_CONFIG_HOME").value_or(home + "/.config"));
    for (auto& d : desktop_env_paths("XDG_CONFIG_DIRS", {"/etc/xdg"})) dirs.config_dirs.push_back(std::move(d));
    dirs.data_dirs = xdg_data_dirs();
    return dirs;
}

std::vector<DesktopApp> apps_for_type(const std::string& mime_type, const AppSearchDirs& dirs) {
    const AppIndex index(dirs.data_dirs);
    std::vector<std::string> order;
    std::set<std::string> removed;
    std::optional<std::string> default_id;
    // The first addition fixes an id's place; later duplicates and ids removed by an earlier file
    // are ignored.
    const auto add = [&](const std::string& id) {
        if (removed.count(id) == 0 && std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    };
    // A file's removals hide the application from the files after it (less
    // important), never from its own or earlier additions.
    for (const auto& list : mimeapps_files(dirs)) {
        KeyFile kf(g_key_file_new());
        if (!g_key_file_load_from_file(kf.get(), list.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
        // The first list that names an installed default settles it; ids without a .desktop file
        // are passed over for the next one.
        if (!default_id) {
            for (const auto& id : desktop_key_list(kf.get(), "Default Applications", mime_type)) {
                if (removed.count(id) == 0 && index.file_of(id)) {
                    default_id = id;
                    break;
                }
            }
        }
        // Additions run before removals, or a file would block its own. If the first file removes
        // b and the second adds it, b stays out.
        for (const auto& id : desktop_key_list(kf.get(), "Added Associations", mime_type)) add(id);
        for (const auto& id : desktop_key_list(kf.get(), "Removed Associations", mime_type)) removed.insert(id);
    }
    std::vector<DesktopApp> declared;
    // Applications that merely declare the type rank behind those the lists added.
    for (const auto& [id, file] : index.files()) {
        if (removed.count(id) != 0) continue;
        KeyFile kf(g_key_file_new());
        if (!g_key_file_load_from_file(kf.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
        const auto types = desktop_key_list(kf.get(), kDesktopGroup, "MimeType");
        if (std::find(types.begin(), types.end(), mime_type) != types.end()) add(id);
    }
    // The default moves to the front, or joins there if nothing added it: a, b, c with default c
    // becomes c, a, b.
    if (default_id) {
        std::erase(order, *default_id);
        order.insert(order.begin(), *default_id);
    }
    std::vector<DesktopApp> apps;
    for (const auto& id : order) {
        // An added association may name an application that is not installed, so ids without a
        // file are dropped here.
        const auto file = index.file_of(id);
        if (!file) continue;
        if (auto app = read_desktop_file(*file, id)) apps.push_back(std::move(*app));
    }
    return apps;
}

// The name decides before the content, which is examined only when no glob matches.
std::string mime_type_of_item(const std::string& path) {
    if (is_directory(path)) return "inode/directory";
    const MimeGlobs globs = MimeGlobs::load(xdg_data_dirs());
    if (auto by_name = globs.type_of_name(last_component(path))) return *by_name;
    return mime_type_of_content(path);
}

// "view %f" with /a and /b gives two vectors, one per path; "view %F" gives a single one holding
// both.
Result<std::vector<std::vector<std::string>>> app_exec_argvs(const DesktopApp& app,
                                                              const std::vector<std::string>& paths) {
    gint argc = 0;
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(app.exec.c_str(), &argc, &parsed, nullptr) || argc == 0) {
        g_strfreev(parsed);
        return Error(ErrorKind::InvalidInput, msg("{}: the Exec line cannot be read", app.id));
    }
    // The line is split before codes are expanded, so a path with spaces stays one argument.
    const std::vector<std::string> words(parsed, parsed + argc);
    g_strfreev(parsed);
    bool takes_list = false, takes_one = false;
    for (const auto& w : words) {
        if (w == "%F" || w == "%U") takes_list = true;
        if (w.find("%f") != std::string::npos || w.find("%u") != std::string::npos) takes_one = true;
    }
    const auto build = [&](const std::string* file) {
        std::vector<std::string> argv;
        for (const auto& w : words) {
            if (w == "%F" || w == "%U") {
                for (const auto& p : paths) argv.push_back(w == "%F" ? p : desktop_file_uri(p));
            } else if (w == "%i") {
                if (!app.icon.empty()) {
                    argv.emplace_back("--icon");
                    argv.push_back(app.icon);
                }
            } else {
                // An empty quoted word has size 0 and is kept, unlike a lone "%f" without a file.
                std::string arg = expand_codes(w, app, file);
                // A word that was only a code standing for nothing is left out.
                if (!arg.empty() || w.size() != 2 || w[0] != '%') argv.push_back(std::move(arg));
            }
        }
        return argv;
    };
    std::vector<std::vector<std::string>> out;
    if (takes_one && !takes_list && !paths.empty()) {
        for (const auto& p : paths) out.push_back(build(&p));
    } else {
        // When a list code and a single-file code occur together, one vector is built and the
        // single code takes the first path.
        out.push_back(build(paths.empty() ? nullptr : &paths.front()));
    }
    return out;
}

// Stops at the first start that fails; processes already started are left alone.
Status launch_app(const DesktopApp& app, const std::vector<std::string>& paths, const std::string& folder) {
    auto argvs = app_exec_argvs(app, paths);
    if (!argvs) return argvs.error();
    std::optional<std::vector<std::string>> terminal;
    // Looked up before the loop, so a missing terminal fails the launch before anything starts.
    if (app.terminal) {
        terminal = terminal_program();
        if (!terminal) return program_start_error(Error(ErrorKind::NotFound, ""), "x-terminal-emulator");
    }
    for (auto& argv : *argvs) {
        if (terminal) {
            // {view, /a} becomes the terminal's own words, then -e, view, /a. A start error then
            // names the terminal program, as it comes first.
            std::vector<std::string> wrapped = *terminal;
            wrapped.emplace_back("-e");
            wrapped.insert(wrapped.end(), argv.begin(), argv.end());
            argv = std::move(wrapped);
        }
        LaunchRequest req{argv, app.working_dir ? *app.working_dir : folder};
        if (auto s = launch_detached(req); !s) return program_start_error(s.error(), argv.front());
    }
    return {};
}

}  // namespace varnwick::platform
