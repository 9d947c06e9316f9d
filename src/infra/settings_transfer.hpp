#pragma once
// Carrying the settings to another computer: export writes the record in the
// settings file format, import reads such a file in place of the record.
// Passwords never travel, the open tabs of this computer stay, and a saved
// connection keeps "remember password" only where this computer stores it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "domain/settings.hpp"
#include "infra/settings_file.hpp"

namespace varnwick {

// A password in the user part of a URL's authority ("user:secret@host",
// also escaped as "%3a").
bool url_has_password(std::string_view location);

// Nothing when the record may be exported, else the refusal text.
std::optional<Message> check_export_allowed(const Settings& settings);

// Writes the record to `path`; onto the program's own settings file this is
// an ordinary save (lock, merge, backup) that leaves the record unchanged.
// Nothing on success, else the error text.
std::optional<Message> export_settings(const Settings& settings, std::string_view path);

struct ImportReport {
    std::size_t connection_count = 0;
    // The external editor command the file brought, when it differs from
    // the one in use: the user is shown what F4 will run from now on.
    std::optional<std::string> new_editor;
};

// Replaces `current` by the file's record, keeping the session, the
// connection baseline and the read-failure mark. On error `current` is
// unchanged and the error's text says why.
Result<ImportReport> import_settings(Settings& current, std::string_view path);

// "Settings loaded" or the text with the number of saved connections, plus
// the new editor command when the import changed it.
Message import_success_text(const ImportReport& report);

}  // namespace varnwick
