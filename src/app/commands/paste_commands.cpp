/*
 * Turns a clipboard file list into a copy or move job, or into a message saying why it cannot be
 * pasted. paste_job resolves the destination and then each source, so that its checks compare real
 * locations, and it touches no file itself. any_name_exists_in tells separately whether names are
 * already taken in a folder.
 */
#include "app/commands/paste_commands.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/path_text.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

std::string open_a_folder_text() { return std::string(tr("Open a folder to paste files")); }

// Resolves links and relative parts, and fails when the path does not exist. The error code form
// reports this as a Result instead of throwing.
Result<std::string> canonical_path(const std::string& path) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(std::filesystem::path(path), ec);
    if (ec) return platform::error_from_errno(ec.value());
    return resolved.string();
}

bool is_folder(const std::string& path) {
    auto meta = platform::stat_path(path, platform::Follow::Yes);
    return meta.ok() && meta->is_dir();
}

}  // namespace

PasteResult paste_job(const std::string& folder, const ClipboardFileList& files) {
    // Only a folder of the local file system takes pasted files.
    if (folder.empty() || folder.front() != '/' || !is_folder(folder)) return open_a_folder_text();
    auto destination = canonical_path(folder);
    if (!destination.ok()) return trf("Failed to open the folder: {}", word(destination.error().message));

    std::vector<std::string> sources;
    for (const auto& item : files.paths) {
        auto resolved = canonical_path(item);
        // One source that cannot be resolved ends the whole paste, so no partial job is built.
        if (!resolved.ok()) return fmt::format("{}: {}", item, word(resolved.error().message));
        // Pasting /a/b into /a/b/c is refused here, since the folder would have to contain itself.
        if (is_folder(*resolved) && path_starts_with(*destination, *resolved))
            return std::string(tr("Cannot paste a folder into itself or its subfolder"));
        if (files.cut) {
            auto parent = path_parent(*resolved);
            if (parent && paths_equal(*parent, *destination)) continue;  // a move would change nothing
        }
        bool repeated = false;
        // Compared after resolving, so a link and its target in one list count once.
        for (const auto& s : sources) repeated = repeated || paths_equal(s, *resolved);
        if (!repeated) sources.push_back(*resolved);
    }
    if (sources.empty()) return std::string(tr("No files to paste into this folder"));
    if (files.cut) return JobKind{MoveJob{std::move(sources), *destination, false}};
    return JobKind{CopyJob{std::move(sources), *destination, false}};
}

bool any_name_exists_in(const std::vector<std::string>& paths, const std::string& folder) {
    for (const auto& p : paths) {
        auto name = path_file_name(p);
        const std::string joined = path_join(folder, name ? *name : std::string_view());
        // An item already in this folder meets its own name there, which is not a clash.
        if (paths_equal(joined, p)) continue;
        if (platform::name_exists(joined)) return true;
    }
    return false;
}

}  // namespace varnwick
