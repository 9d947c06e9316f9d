#pragma once
// Whether a queued operation may run: one refusal text (the first rule that
// fails decides), or nothing. Runs when a job is queued and again when it
// starts, so a job accepted earlier can still be refused.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.hpp"

namespace varnwick {

// A path split at the archive or disk image it runs through.
struct ArchivePathSplit {
    std::string container;
    std::string inner;  // empty when the path names the container itself
};

// What validation asks of the archive and disk-image code.
struct ArchiveChecks {
    std::function<std::optional<ArchivePathSplit>(const std::string&)> split_path;
    // An editable (ZIP, 7z, tar.gz) archive or an existing folder inside one.
    std::function<std::optional<ArchivePathSplit>(const std::string&)> editable_target;
    std::function<std::optional<std::string>(const std::string& archive, const std::vector<std::string>& members)>
        check_selection;
    std::function<std::optional<std::string>(const std::vector<std::string>& sources, const std::string& destination)>
        d64_import_check;
};

// The checks of this build: containers are found by name and existence;
// archives cannot be edited yet.
const ArchiveChecks& default_archive_checks();

std::optional<std::string> job_validate(const JobKind& kind, const ArchiveChecks& archives = default_archive_checks());

// "Open a share and select the files inside it first." for \\server and
// \\server\share, nothing for any other path.
std::optional<std::string> check_not_share_root(std::string_view path);

// Sources that are remote or disk images on a server, or a remote destination.
bool job_uses_remote(const std::vector<std::string>& sources, const std::optional<std::string>& destination);

}  // namespace varnwick
