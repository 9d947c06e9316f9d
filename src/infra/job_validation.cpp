/*
 * Decides whether a job may start, returning the text of the first refusal or nothing when it is
 * accepted. job_validate first runs the checks that look at paths alone: NUL bytes, disk images on
 * FTP, mixed places and Recycle on a server. It then branches on the job's type, and kinds without
 * rules of their own end in common_checks. Questions about archives go through the functions in
 * ArchiveChecks, which job_archive_checks builds either to look into the archive or to answer
 * without reading it.
 */
#include "infra/job_validation.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "infra/d64/disk_image_import.hpp"
#include "infra/xfer/xfer_move.hpp"

#include <algorithm>

#include "domain/container_kind.hpp"
#include "domain/file_name_check.hpp"
#include "domain/language.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

std::string text_in_archive() {
    return std::string(
        tr("This operation is unavailable inside an archive or disk image. F5 extracts files or "
           "imports PRG and SEQ files into a standalone D64.",
           "Эта операция недоступна внутри архива или образа диска. F5 извлекает выбранные файлы "
           "или добавляет PRG и SEQ в отдельный D64."));
}
std::string text_over_source_image() {
    return std::string(
        tr("Cannot extract a member over its source D64 image.", "Нельзя извлечь файл поверх исходного образа D64."));
}
std::string text_open_share_first() {
    return std::string(tr("Open a share and select the files inside it first.",
                          "Сначала откройте общую папку и выберите файлы внутри неё."));
}
std::string text_share_as_destination() {
    return std::string(tr("Select a share on the server as the destination.",
                          "В качестве места назначения выберите общую папку сервера."));
}
std::string text_archives_on_server() {
    return std::string(tr("Archives on a server are not supported — copy the files to a local disk first.",
                          "Архивы на сервере не поддерживаются — сначала скопируйте файлы на диск."));
}
std::string text_mixed_locations() {
    return std::string(
        tr("Items on a server and local items cannot be handled in one operation. "
           "Select items of one place only.",
           "Элементы на сервере и локальные элементы нельзя обработать одной "
           "операцией. Выберите элементы только одного места."));
}
const char* const kSameArchive = "Choose a folder in the same archive";
const char* const kArchiveFolderName = "Choose an archive folder and a valid folder name";
const char* const kLocalFilesArchive = "Select local files and an existing ZIP, 7z, or tar.gz archive.";

// True only when both sides parse. Host names compare without letter case, while user and path
// must match exactly, as must protocol and port.
bool same_remote(std::string_view a, std::string_view b) {
    // Share paths compare as the server names them, letter case aside.
    if (is_smb_share_path(a) && is_smb_share_path(b)) return paths_equal(ascii_lower(a), ascii_lower(b));
    auto ra = parse_remote_location(a), rb = parse_remote_location(b);
    return ra && rb && ra->server.protocol == rb->server.protocol && ra->server.port == rb->server.port &&
           ra->server.user == rb->server.user && ascii_equal_ignore_case(ra->server.host, rb->server.host) &&
           ra->path == rb->path;
}

bool is_smb_server_root(std::string_view p) { return smb_server_of(p).has_value(); }

// The paths of a job in one form, so that the shared checks need not know each job type.
struct Shape {
    std::vector<std::string> sources;
    std::optional<std::string> destination;
};

// Kinds not named here, such as the edits inside an archive, Restore and UndoMove, give an empty
// shape. The checks that use it then find nothing to refuse, so a new kind with sources or a
// destination has to be added here.
Shape shape_of(const JobKind& kind) {
    Shape s;
    std::visit(
        [&](const auto& j) {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, CopyJob> || std::is_same_v<T, MoveJob> ||
                          std::is_same_v<T, AddToArchiveJob> || std::is_same_v<T, ImportToDiskImageJob> ||
                          std::is_same_v<T, PackJob>) {
                s.sources = j.sources;
                s.destination = j.destination;
            } else if constexpr (std::is_same_v<T, DeleteJob> || std::is_same_v<T, RecycleJob>) {
                s.sources = j.paths;
            } else if constexpr (std::is_same_v<T, ExtractJob>) {
                // The archive itself is the single source. The members to extract play no part in
                // these checks.
                s.sources = {j.archive};
                s.destination = j.destination;
            } else if constexpr (std::is_same_v<T, ConvertJob>) {
                s.sources = j.sources;
                s.destination = j.output_folder;
            }
        },
        kind);
    return s;
}

// Lets through two uses of a disk image on FTP: files inside it as sources of a Copy or an import,
// and the image itself as the destination of an import. Other uses are refused, and paths that are
// no such location are skipped.
std::optional<std::string> step_disk_images(const JobKind& kind, const Shape& shape) {
    const bool is_copy = std::holds_alternative<CopyJob>(kind);
    const bool is_import = std::holds_alternative<ImportToDiskImageJob>(kind);
    for (const std::string& p : job_paths(kind)) {
        if (!is_ftp_disk_image_location(p)) continue;
        auto loc = parse_ftp_disk_image_location(p);
        if (!loc) return text_in_archive();
        if (!is_copy && !is_import) return text_in_archive();
        const bool is_destination = shape.destination && job_paths_equal(p, *shape.destination);
        // Has to come before the next test, which refuses a destination of this form as well as a
        // source naming the image without a file in it.
        if (is_destination && is_import && loc->inner.empty()) continue;
        if (is_destination || loc->inner.empty()) return text_in_archive();
        // The destination can also be the plain address of the image file. Copying a member there
        // would replace the image it is being read from.
        if (shape.destination && same_remote(loc->image_url, *shape.destination)) {
            return text_over_source_image();
        }
    }
    return std::nullopt;
}

// Share paths count as remote here. A share and a local file are a mix, while a share and an FTP
// item are not, and an empty list is no mix.
bool mixes_local_and_remote(const std::vector<std::string>& paths) {
    bool remote = false, local = false;
    for (const auto& p : paths) {
        (is_remote_location(p) || is_ftp_disk_image_location(p) || is_smb_share_path(p) ? remote : local) = true;
    }
    return remote && local;
}

// The rules for kinds without a branch of their own in job_validate. The order settles which text
// is shown when several apply.
std::optional<std::string> common_checks(const JobKind& kind, const Shape& shape, const ArchiveChecks& archives) {
    for (const auto& s : shape.sources) {
        if (auto r = check_not_share_root(s)) return r;
    }
    // Only a path that names a server alone is refused. check_not_share_root, used for the
    // sources, tests more than that.
    if (shape.destination && is_smb_server_root(*shape.destination)) {
        return text_share_as_destination();
    }
    const bool pack_or_extract = std::holds_alternative<PackJob>(kind) || std::holds_alternative<ExtractJob>(kind);
    // Shares are refused here too, since job_uses_transfer counts them along with servers.
    if (pack_or_extract && job_uses_transfer(shape.sources, shape.destination)) {
        return text_archives_on_server();
    }
    // Any path that splits is refused as a destination, even with an empty member, which names the
    // archive itself.
    if (shape.destination && archives.split_path(*shape.destination)) return text_in_archive();
    // Copy may take members out of an archive. For the other kinds a source with an empty member
    // still passes, so an archive file can itself be deleted or moved.
    if (!std::holds_alternative<CopyJob>(kind)) {
        for (const auto& s : shape.sources) {
            auto split = archives.split_path(s);
            if (split && !split->member.empty()) return text_in_archive();
        }
    }
    return std::nullopt;
}

}  // namespace

// Does not count share paths. job_uses_transfer is the wider test that adds them.
bool job_uses_remote(const std::vector<std::string>& sources, const std::optional<std::string>& destination) {
    for (const auto& s : sources) {
        if (is_remote_location(s) || is_ftp_disk_image_location(s)) return true;
    }
    return destination && is_remote_location(*destination);
}

// True for whatever job_uses_remote accepts and also for a share on either side. One such path is
// enough.
bool job_uses_transfer(const std::vector<std::string>& sources, const std::optional<std::string>& destination) {
    if (job_uses_remote(sources, destination)) return true;
    for (const auto& s : sources) {
        if (is_smb_share_path(s)) return true;
    }
    return destination && is_smb_share_path(*destination);
}

// Returns the refusal text, or nothing when the path may be used, so callers pass a result on as
// it is.
std::optional<std::string> check_not_share_root(std::string_view path) {
    if (smb_server_of(path) || share_root_server(path)) return text_open_share_first();
    return std::nullopt;
}

// The functions hold the provider by shared_ptr and the probe by value, so the checks stay usable
// after the caller has let go of both.
ArchiveChecks job_archive_checks(std::shared_ptr<const LocalFsProvider> files, SplitProbe probe) {
    ArchiveChecks checks;
    checks.split_path = [files, probe](const std::string& path) { return files->split_archive_location(path, probe); };
    checks.editable_target = [files, probe](const std::string& path) -> std::optional<ArchivePath> {
        if (probe == SplitProbe::Known) {
            // Whether the folder exists inside the archive is for the disk
            // check at start; here the kind of the container decides.
            auto split = files->split_archive_location(path, probe);
            // Null both when the path does not split and when the container's kind is not known.
            // Either way the target counts as not editable.
            const ContainerKindInfo* kind = split ? container_info_of_path(split->container) : nullptr;
            if (!kind || !kind->editable) return std::nullopt;
            return split;
        }
        // The full probe asks the archive backend. Without a backend no target is editable.
        const auto& archives = files->backends().archive;
        return archives ? archives->archive_editable_target(path) : std::nullopt;
    };
    // Whether the selected members lie in the archive is for the disk check
    // at start; the interface thread never reads the archive.
    checks.check_selection = [probe](const std::string& archive,
                                     const std::vector<std::string>& selected) -> std::optional<std::string> {
        // Nothing returned means no objection, so with this probe any selection passes for now.
        if (probe == SplitProbe::Known) return std::nullopt;
        auto members = archive_check_selection(archive, selected);
        if (!members) return members.error().text;
        return std::nullopt;
    };
    // The same check with either probe.
    checks.d64_import_check = d64_import_check_selection;
    return checks;
}

// The steps run from general to particular and the first refusal ends them. A caller may start the
// job only on an empty result.
std::optional<std::string> job_validate(const JobKind& kind, const ArchiveChecks& archives) {
    for (const std::string& p : job_paths(kind)) {
        if (location_has_nul(p)) return nul_location_text();
    }
    const Shape shape = shape_of(kind);
    // Runs before the type branches, so those meet only the disk image uses that it lets through.
    if (auto r = step_disk_images(kind, shape)) return r;
    // A job that mixes server and local items would take the server route
    // for all of them; for the Trash that would delete local items for good.
    if (std::holds_alternative<CopyJob>(kind) || std::holds_alternative<MoveJob>(kind) ||
        std::holds_alternative<DeleteJob>(kind) || std::holds_alternative<RecycleJob>(kind)) {
        // Tests the sources alone. A copy from a server to a local folder is no mix.
        if (mixes_local_and_remote(shape.sources)) return text_mixed_locations();
    }
    // Servers, devices and shares have no Trash; deleting for good is Delete's job.
    if (std::holds_alternative<RecycleJob>(kind) && job_uses_transfer(shape.sources, std::nullopt)) {
        return xfer_no_trash_on_server_text();
    }
    // The branches are picked at compile time by job type. A type that none of them names falls to
    // the last one.
    return std::visit(
        [&](const auto& j) -> std::optional<std::string> {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, MoveInArchiveJob>) {
                auto target = archives.editable_target(j.destination);
                // The target folder must lie in the archive the members come from, so a move
                // between two archives is refused here.
                if (!target || !job_paths_equal(target->container, j.archive)) return kSameArchive;
                return archives.check_selection(j.archive, j.members);
            } else if constexpr (std::is_same_v<T, SaveArchiveMemberJob>) {
                auto target = archives.editable_target(j.member);
                // An empty member means that the path names the archive itself, which is no file
                // to save into.
                if (!target || target->member.empty()) return text_in_archive();
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, NewArchiveFileJob> || std::is_same_v<T, NewArchiveFolderJob>) {
                // A result from check_file_name means that the name is refused. A bad folder and a
                // bad name share one text.
                if (!archives.editable_target(j.archive_folder) || check_file_name(j.name)) {
                    return kArchiveFolderName;
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, RenameInArchiveJob>) {
                return archives.check_selection(j.archive, {j.member});
            } else if constexpr (std::is_same_v<T, DeleteFromArchiveJob>) {
                return archives.check_selection(j.archive, j.members);
            } else if constexpr (std::is_same_v<T, AddToArchiveJob>) {
                // Uses the narrower test, so files on a share are accepted as sources while server
                // items are not.
                if (!archives.editable_target(j.destination) || job_uses_remote(j.sources, std::nullopt)) {
                    return kLocalFilesArchive;
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ImportToDiskImageJob>) {
                // This branch does not reach common_checks, so the share test on the sources is
                // made here.
                for (const auto& s : j.sources) {
                    if (auto r = check_not_share_root(s)) return r;
                }
                return archives.d64_import_check(j.sources, j.destination);
            } else if constexpr (std::is_same_v<T, RestoreFromRecycleBinJob> || std::is_same_v<T, UndoMoveJob>) {
                // shape_of leaves these two kinds empty, so the paths are taken from the job
                // directly.
                const auto paths = job_paths(kind);
                for (const auto& p : paths) {
                    auto split = archives.split_path(p);
                    if (split && !split->member.empty()) return text_in_archive();
                }
                // A second loop, so that a path inside an archive decides the text even when a
                // share path stands before it in the list.
                for (const auto& p : paths) {
                    if (auto r = check_not_share_root(p)) return r;
                }
                return std::nullopt;
            } else {
                // Copy, Move, Delete, Recycle, Pack, Extract and Convert end here.
                return common_checks(kind, shape, archives);
            }
        },
        kind);
}

}  // namespace varnwick
