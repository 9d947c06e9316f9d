#pragma once
// An interactive SSH terminal in a folder of an SFTP server: the desktop's
// terminal runs the OpenSSH client, which changes to the folder and starts
// the user's login shell there. No password is handed over; ssh asks itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/remote.hpp"
#include "domain/result.hpp"

namespace varnwick {

// The text as one single-quoted POSIX shell word ("'" becomes "'\''").
std::string shell_single_quote(std::string_view text);

// "cd '<folder>' 2>/dev/null || true; exec \"${SHELL:-/bin/sh}\" -l", or the
// login command alone without a folder.
std::string ssh_remote_start_command(const std::optional<std::string>& folder);

// ssh's argument vector: "-t", "-p" port, "-i" key (when given and not a
// PuTTY key), "-l" user, "--", host, remote command. The host after "--" can
// never be read as an option.
std::vector<std::string> ssh_terminal_ssh_argv(const RemoteServer& server, const std::optional<std::string>& folder,
                                               const std::optional<std::string>& key_file);

// Whether the key file is PuTTY's (extension "ppk" in any case; a name whose
// only "." comes first has no extension).
bool is_putty_key_file(std::string_view path);

// Whether a user or host name may be handed to the terminal: no blanks,
// control characters or shell punctuation (some terminals join the words
// after "-e" into one command line), and no leading "-".
bool ssh_terminal_name_acceptable(std::string_view name);

// Starts the terminal ("x-terminal-emulator", else $TERMINAL) with "-e" and
// the ssh command; gives the terminal program's name.
Result<std::string> launch_ssh_terminal(const RemoteServer& server, const std::optional<std::string>& folder,
                                        const std::optional<std::string>& key_file);

}  // namespace varnwick
