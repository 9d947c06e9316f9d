/*
 * Gives a test its own settings folder by pointing the process environment at a temporary one for
 * as long as the object lives. The constructor records the old variables before clearing them and
 * the destructor puts them back, so objects whose lifetimes nest restore in the right order. The
 * path helpers build names under that home and create nothing.
 */
#pragma once
// A private home for settings tests: HOME and XDG_CONFIG_HOME point into a
// fresh temporary folder, APPDATA and the locale variables are cleared.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "domain/language.hpp"
#include "support/scratch.hpp"

namespace varnwick::test {

class SettingsEnv {
public:
    SettingsEnv() {
        home_ = std::filesystem::path(root_.path()) / "home";
        std::filesystem::create_directories(home_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "APPDATA", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = ::getenv(name);
            // An unset variable is kept as no value, apart from one set to an empty string, so the
            // destructor knows whether to set or to unset it.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    }
    ~SettingsEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    SettingsEnv(const SettingsEnv&) = delete;
    SettingsEnv& operator=(const SettingsEnv&) = delete;

    const std::filesystem::path& home() const { return home_; }
    // Stays at this path even when a test sets XDG_CONFIG_HOME to something else.
    std::filesystem::path config() const { return home_ / ".config"; }
    std::filesystem::path folder() const { return config() / "Varnwick"; }
    std::string file() const { return (folder() / "settings.txt").string(); }
    std::string backup() const { return (folder() / "settings.bak").string(); }
    std::string lock() const { return (folder() / "settings.lock").string(); }

    // A file that cannot be opened reads as an empty string, just like an empty file.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

private:
    TempFolder root_{"settings"};
    std::filesystem::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace varnwick::test
