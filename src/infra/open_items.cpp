/*
 * Hands a local path to another program through the platform layer: as it stands, as the folder a
 * terminal starts in, or as an argument list for an editor. The functions share no state and
 * report failure through the returned Status.
 */
#include "infra/open_items.hpp"

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/container_split.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/process_launch.hpp"

namespace varnwick {

Status fsops_open_in_explorer(const std::string& path) { return platform::desktop_open(path); }

Status fsops_open_terminal_here(const std::string& path) {
    std::string folder = path;
    // For a path inside a container the folder around the container is tested instead. An empty
    // parent leaves the path as it came, and the folder test below decides.
    if (auto split = split_local_container(path)) {
        std::string holder = platform::parent_of(split->container);
        if (!holder.empty()) folder = holder;
    }
    auto meta = platform::stat_path(folder, platform::Follow::Yes);
    if (!meta || !meta->is_dir()) {
        return Error(ErrorKind::NotADirectory, msg("Open a folder first"));
    }
    return platform::open_terminal_in(folder);
}

Status fsops_open_with_editor(std::string_view command, const std::string& file) {
    std::vector<std::string> argv;
    if (trim_unicode_space(command).empty()) {
        argv = platform::environment_editor_argv(file);
        if (argv.empty()) argv = {"xdg-open", file};
    } else {
        auto words = platform::editor_argv(command, file);
        if (!words) return std::move(words).take_error();
        argv = std::move(*words);
    }
    // argv is copied, not moved, because the error text below still takes its first word.
    platform::LaunchRequest req{argv, std::nullopt};
    std::string folder = platform::parent_of(file);
    if (!folder.empty()) req.working_dir = folder;
    if (auto s = platform::launch_detached(req); !s) return platform::program_start_error(s.error(), argv.front());
    return {};
}

}  // namespace varnwick
