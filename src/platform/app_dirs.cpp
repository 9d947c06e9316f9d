/*
 * Turns environment variables, the password database and the desktop's user-dirs.dirs into folder
 * paths and a session language. Nothing is cached, so a changed variable shows at the next call.
 * The settings path depends on config_dir, which gives up without a usable variable, while
 * user_dirs starts from home_folder, which has a last resort.
 */
#include "platform/app_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace varnwick::platform {
namespace {

// Copies the value, because the pointer from getenv may go stale once the environment changes. An
// empty value fails the slash test as well, its first character being the terminator.
std::optional<std::string> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return std::nullopt;
    return std::string(v);
}

// The size test keeps the root: "/home/u//" becomes "/home/u", but "///" becomes "/".
std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// One value of user-dirs.dirs: "$HOME/Name" or an absolute path, in quotes,
// with shell escapes for '"', '\', '$' and '`'.
std::optional<std::string> user_dir_value(std::string_view raw, const std::string& home) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string out;
    if (raw.substr(0, 5) == "$HOME") {
        out = home;
        raw.remove_prefix(5);
    } else if (raw.empty() || raw.front() != '/') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The backslash is dropped and the next character taken as it is, so \$ gives $. A
        // backslash at the very end has nothing to escape and stays.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    out = strip_trailing_slashes(out);
    // Both sides lose their trailing slashes first, so "$HOME/" is also recognised as the home
    // folder.
    if (out == strip_trailing_slashes(home)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> config_dir() {
    if (auto v = absolute_env("APPDATA")) return v;
    if (auto v = absolute_env("XDG_CONFIG_HOME")) return v;
    if (auto home = absolute_env("HOME")) return join_path(*home, ".config");
    return std::nullopt;
}

std::optional<std::string> settings_folder() {
    auto root = config_dir();
    if (!root) return std::nullopt;
    return join_path(*root, "Varnwick");
}

std::string home_folder() {
    if (auto v = absolute_env("HOME")) return strip_trailing_slashes(*v);
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return strip_trailing_slashes(pw->pw_dir);
    }
    return "/";
}

UserDirs user_dirs() {
    UserDirs dirs;
    const std::string home = home_folder();
    std::string base;
    // APPDATA plays no part here, unlike in config_dir: the desktop writes its file to the XDG
    // folder wherever our settings live.
    if (auto v = absolute_env("XDG_CONFIG_HOME")) {
        base = *v;
    } else {
        base = join_path(home, ".config");
    }
    // When the file cannot be opened, the first getline fails and every folder stays absent.
    std::ifstream in(join_path(base, "user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, eq);
        const auto value = user_dir_value(std::string_view(line).substr(eq + 1), home);
        // A later line for the same key replaces the earlier one, even with an absent value.
        if (key == "XDG_DESKTOP_DIR")
            dirs.desktop = value;
        else if (key == "XDG_DOCUMENTS_DIR")
            dirs.documents = value;
        else if (key == "XDG_DOWNLOAD_DIR")
            dirs.download = value;
        else if (key == "XDG_PICTURES_DIR")
            dirs.pictures = value;
        else if (key == "XDG_MUSIC_DIR")
            dirs.music = value;
        else if (key == "XDG_VIDEOS_DIR")
            dirs.videos = value;
    }
    return dirs;
}

Language environment_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v == nullptr || v[0] == '\0') continue;
        // The first non-empty variable decides alone: LC_ALL=C gives English even when LANG is
        // ru_RU.UTF-8.
        return std::string_view(v).substr(0, 2) == "ru" ? Language::Russian : Language::English;
    }
    return Language::English;
}

bool is_existing_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace varnwick::platform
