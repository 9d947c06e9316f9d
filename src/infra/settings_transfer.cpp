/*
 * Moves a settings record out to a file and back in, with one password check guarding both
 * directions. Export refuses the record before anything is written; import refuses the file's
 * record before the current one is touched. Import then adjusts the record it read to this
 * computer and puts it in place with a single move at the end, so an error leaves the caller's
 * record as it was. The report it returns feeds the success text.
 */
#include "infra/settings_transfer.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/settings_file.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Message password_refusal() {
    return msg("Remove the password from the server address before transferring settings.");
}

bool folder_has_password(const std::string& path) { return is_valid_utf8(path) && url_has_password(path); }

bool any_password(const Settings& s) {
    for (const auto& c : s.connections) {
        if (url_has_password(c.address)) return true;
    }
    for (const auto& p : s.places) {
        if (folder_has_password(p.path)) return true;
    }
    for (const auto* tabs : {&s.session_tabs_left, &s.session_tabs_right}) {
        for (const auto& t : *tabs) {
            if (folder_has_password(t.path)) return true;
        }
    }
    return false;
}

// Equal text settles it at once; otherwise the identities of the two files are compared, which
// also catches one file reached by two spellings. When either identity is unavailable the answer
// is false, so two missing files do not count as one.
bool same_file(const std::string& a, const std::string& b) {
    if (paths_equal(a, b)) return true;
    auto ia = platform::file_identity(a), ib = platform::file_identity(b);
    return ia && ib && *ia == *ib;
}

}  // namespace

bool url_has_password(std::string_view text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view authority = text.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/\\"));
    // The last "@" ends the user part, so "bob:p@ss@host" gives the user "bob:p@ss" and its colon
    // is found.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return false;
    const std::string_view user = authority.substr(0, at);
    if (user.find(':') != std::string_view::npos) return true;
    // Looks for a colon escaped as "%3a" or "%3A". Writing the bound as i + 3 <= size keeps a user
    // part shorter than three characters from wrapping the unsigned subtraction.
    for (std::size_t i = 0; i + 3 <= user.size(); ++i) {
        if (user[i] == '%' && user[i + 1] == '3' && (user[i + 2] == 'a' || user[i + 2] == 'A')) return true;
    }
    return false;
}

std::optional<Message> check_export_allowed(const Settings& settings) {
    if (any_password(settings)) return password_refusal();
    return std::nullopt;
}

std::optional<Message> export_settings(const Settings& settings, std::string_view path_text) {
    if (auto refusal = check_export_allowed(settings)) return refusal;
    const std::string path(path_text);
    if (const auto own = settings_file_path(); own && same_file(*own, path)) {
        // The save works on a clone, so what it merges in does not reach the caller's record.
        Settings copy = settings_clone(settings);
        if (Status s = write_settings_file(copy, *own); !s) return s.error().message;
        return std::nullopt;
    }
    const std::string text = serialize_settings(settings);
    // The text is made once, outside the retried call, so a further attempt writes the same bytes.
    const Status s = retry_while_shared([&] { return platform::safe_write_settings(path, text); });
    if (!s) return s.error().message;
    return std::nullopt;
}

Result<ImportReport> import_settings(Settings& current, std::string_view path) {
    auto read = read_settings_file(path);
    if (!read) return read.error();
    if (!*read) {
        return Error(ErrorKind::NotFound, msg("Settings file is empty or missing"));
    }
    Settings imported = std::move((*read)->settings);
    if (any_password(imported)) return Error(ErrorKind::InvalidData, password_refusal());

    for (auto& c : imported.connections) {
        const bool stored_here =
            std::any_of(current.connections.begin(), current.connections.end(), [&](const SavedConnection& mine) {
                return mine.remember_password && mine.address == c.address &&
                       mine.ultimate_http_port == c.ultimate_http_port && mine.key_file == c.key_file;
            });
        // The flag survives only if the file sets it and a connection here with the same address,
        // port and key file has it too. With a different port, for example, it is cleared.
        c.remember_password = c.remember_password && stored_here;
    }
    imported.session_tabs_left = current.session_tabs_left;
    imported.session_tabs_right = current.session_tabs_right;
    imported.session_cur_left = current.session_cur_left;
    imported.session_cur_right = current.session_cur_right;
    imported.session_active = current.session_active;
    imported.connection_baseline = current.connection_baseline;
    imported.read_failed = current.read_failed;
    imported.read_failure = current.read_failure;

    ImportReport report;
    report.connection_count = imported.connections.size();
    // Compared before the move below, while the old editor is still there to compare with. An
    // empty editor in the file is not reported.
    if (imported.editor != current.editor && !imported.editor.empty()) {
        report.new_editor = imported.editor;
    }
    current = std::move(imported);
    return report;
}

Message import_success_text(const ImportReport& report) {
    Message text = report.connection_count == 0 ? msg("Settings loaded")
                                                    : msg("Settings loaded with {} saved server connections. Enter any "
                                                          "required password when connecting.",
                                                          report.connection_count);
    if (report.new_editor) {
        text += msg("\nExternal editor (F4) is now: {}", *report.new_editor);
    }
    return text;
}

}  // namespace varnwick
