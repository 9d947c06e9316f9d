#pragma once
// Whether a queued operation may run: one refusal (the first rule that
// fails decides), or nothing. Runs when a job is queued and again when it
// starts, so a job accepted earlier can still be refused.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.hpp"
#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {

// What validation asks of the archive and disk-image code.
struct ArchiveChecks {
    // Where a path splits at its container (LocalFsProvider::split_archive_location).
    std::function<std::optional<ArchivePath>(const std::string&)> split_path;
    // An editable (ZIP, 7z, tar.gz) archive or an existing folder inside one.
    std::function<std::optional<ArchivePath>(const std::string&)> editable_target;
    std::function<std::optional<Message>(const std::string& archive, const std::vector<std::string>& members)>
        check_selection;
    std::function<std::optional<Message>(const std::vector<std::string>& sources, const std::string& destination)>
        d64_import_check;
};

// The checks served by the file services' provider and its archive backend.
// With SplitProbe::Known (the interface thread, when a job is queued) no
// check reads the disk; the job runner checks again with SplitProbe::Disk on
// the job's own thread before it starts.
ArchiveChecks job_archive_checks(std::shared_ptr<const LocalFsProvider> files, SplitProbe probe);

std::optional<Message> job_validate(const JobKind& kind, const ArchiveChecks& archives);

// Sources that are remote or disk images on a server, a remote destination,
// or an SMB share among the paths: the job goes to the transfer workers.
bool job_uses_transfer(const std::vector<std::string>& sources, const std::optional<std::string>& destination);

}  // namespace varnwick
