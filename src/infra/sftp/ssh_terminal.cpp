/*
 * Builds the command line that opens a terminal running ssh, and starts it. launch_ssh_terminal
 * checks the protocol and names, finds a terminal program, then appends "-e" and the words from
 * ssh_terminal_ssh_argv. The last of those words is a shell command for the remote side, so the
 * folder in it is quoted by shell_single_quote.
 */
#include "infra/sftp/ssh_terminal.hpp"

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "platform/desktop_open.hpp"
#include "platform/process_launch.hpp"

namespace varnwick {

// A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
// added and the word reopened: it's becomes 'it'\''s'.
std::string shell_single_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

// A folder that cannot be entered is passed over silently and the shell starts where the login
// landed. `exec` lets the login shell replace the shell that ran the command.
std::string ssh_remote_start_command(const std::optional<std::string>& folder) {
    const std::string login = "exec \"${SHELL:-/bin/sh}\" -l";
    if (!folder) return login;
    return "cd " + shell_single_quote(*folder) + " 2>/dev/null || true; " + login;
}

bool ssh_terminal_name_acceptable(std::string_view name) {
    if (name.starts_with('-')) return false;
    constexpr std::string_view kShellPunctuation = "'\"`$;&|<>(){}[]*?!#~\\";
    // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fail the `<=
    // 0x20` test.
    for (const unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F || kShellPunctuation.find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool is_putty_key_file(std::string_view path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.rfind('.');
    // ".ppk" alone is a hidden name without an extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    // Only the last extension counts: "work.PPK" matches, "work.ppk.bak" does not.
    return ascii_lower(name.substr(dot + 1)) == "ppk";
}

std::vector<std::string> ssh_terminal_ssh_argv(const RemoteServer& server, const std::optional<std::string>& folder,
                                               const std::optional<std::string>& key_file) {
    // "-t" is needed because ssh allocates no terminal by default when it is given a remote
    // command. A port of 0 stands for 22.
    std::vector<std::string> argv{"ssh", "-t", "-p", std::to_string(server.port ? server.port : 22)};
    // ssh cannot read PuTTY's key format.
    if (key_file && !key_file->empty() && !is_putty_key_file(*key_file)) {
        argv.emplace_back("-i");
        argv.push_back(*key_file);
    }
    argv.emplace_back("-l");
    argv.push_back(server.user);
    argv.emplace_back("--");
    argv.push_back(server.host);
    argv.push_back(ssh_remote_start_command(folder));
    return argv;
}

Result<std::string> launch_ssh_terminal(const RemoteServer& server, const std::optional<std::string>& folder,
                                        const std::optional<std::string>& key_file) {
    if (server.protocol != RemoteProtocol::Sftp) {
        return Error(ErrorKind::Unsupported, msg("An SSH terminal is only available for SFTP connections"));
    }
    // Checked before a terminal is looked for, so a bad name is reported even where none is
    // installed.
    if (server.host.empty() || !ssh_terminal_name_acceptable(server.host) ||
        !ssh_terminal_name_acceptable(server.user)) {
        return Error(ErrorKind::InvalidInput,
                     msg("The user or server name holds characters that cannot be passed to ssh"));
    }
    auto terminal = platform::terminal_program();
    if (!terminal) {
        return Error(ErrorKind::NotFound,
                     msg("No terminal program was found. Install a terminal that provides "
                                    "“x-terminal-emulator” or set TERMINAL."));
    }
    // A copy, because the terminal's own name is still needed for the error text and the result.
    std::vector<std::string> argv = *terminal;
    argv.emplace_back("-e");
    for (auto& word : ssh_terminal_ssh_argv(server, folder, key_file)) argv.push_back(std::move(word));
    if (auto started = platform::launch_detached(platform::LaunchRequest{argv, std::nullopt}); !started) {
        return platform::program_start_error(started.error(), terminal->front());
    }
    return terminal->front();
}

}  // namespace varnwick
