/*
 * Decides whether a job may run by turning its paths into place classes once and passing them
 * through ordered rules, where the first refusal ends the search. job_validate screens the raw
 * texts, has shape_of build the classified Shape, applies the disk-image, mixed-place and Trash
 * rules, then branches by kind, with common_checks as the branch for kinds that have no rules of
 * their own. Questions about archives go through the ArchiveChecks callbacks, so the same rules
 * serve both probes of job_archive_checks. A Shape points into the strings of its job, so the job
 * must outlive it. job_uses_transfer asks the same class questions of plain texts, without
 * splitting local paths at containers.
 */
#include "infra/archive/archive_rewrite.hpp"
#include "infra/disk_images/disk_image_import.hpp"
#include "infra/services/job_validation.hpp"
#include "infra/xfer/xfer_move.hpp"

#include <algorithm>
#include <span>

#include "domain/container_kind.hpp"
#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

Message text_in_archive() { return refusal_text(Refusal::InsideContainer); }
Message text_over_source_image() { return msg("Cannot extract a member over its source D64 image."); }
Message text_archives_on_server() { return refusal_text(Refusal::ArchivesOnServer); }
Message text_mixed_locations() {
    return msg(
        "Items on a server and local items cannot be handled in one operation. "
        "Select items of one place only.");
}
// The archive jobs' own refusals read in English whatever the interface language.
Message text_same_archive() { return Message::outside("Choose a folder in the same archive"); }
Message text_archive_folder_name() { return Message::outside("Choose an archive folder and a valid folder name"); }
Message text_local_files_archive() {
    return Message::outside("Select local files and an existing ZIP, 7z, or tar.gz archive.");
}

// Tells whether two places name the same remote file. Two SMB shares are compared by their text;
// other places need a parsed remote on both sides, and if either is absent the answer is false.
bool same_remote(const ClassifiedPlace& pa, const ClassifiedPlace& pb) {
    // Share paths compare as the server names them, letter case aside.
    if (pa.where == PlaceClass::SmbShare && pb.where == PlaceClass::SmbShare)
        return paths_equal(ascii_lower(pa.text), ascii_lower(pb.text));
    // The host is compared without letter case, but the user and the path must match exactly:
    // "HOST" and "host" are one server, while "/Disk" and "/disk" are two paths.
    const auto& ra = pa.remote;
    const auto& rb = pb.remote;
    return ra && rb && ra->server.protocol == rb->server.protocol && ra->server.port == rb->server.port &&
           ra->server.user == rb->server.user && ascii_equal_ignore_case(ra->server.host, rb->server.host) &&
           ra->path == rb->path;
}

// A path of the job by its classes alone: a job holds thousands of paths
// and no rule but the disk images' needs their parsed parts.
struct JobPlace {
    // Not owned: points at a string of the job, of Shape::other_texts or of the caller's list,
    // which must stay in place while the JobPlace is used.
    const std::string* text = nullptr;
    PlaceClasses classes;
};

// Reduces a fully parsed place to the form the sources have, so that the class rules can treat a
// destination and a source alike.
PlaceClasses classes_of_place(const ClassifiedPlace& p) {
    PlaceClasses c;
    c.kind = p.kind;
    c.where = p.where;
    c.holder = p.holder;
    c.protocol = p.protocol;
    c.member = p.is_member();
    c.in_container = p.in_container();
    return c;
}

// Every path of the job classified once; the rules below ask these values.
struct Shape {
    // Filled together with destination for the kinds that shape_of lists; it stays empty when the
    // paths go to others instead.
    std::vector<JobPlace> sources;
    std::optional<ClassifiedPlace> destination;
    // The paths of the kinds without sources and destination (every path of
    // the job), for the rules that look at all of them.
    std::vector<std::string> other_texts;
    // Points into other_texts, so that vector must not grow or be reassigned once this one is
    // filled.
    std::vector<JobPlace> others;
};

// The text decides every kind but whether a local path runs into a
// container; that needs the split, asked only where a rule looks at it.
bool splits_here(const PlaceClasses& c, const ArchiveChecks& archives) {
    // An ArchiveChecks without a split_path callback turns splitting off, and the path keeps the
    // classes its text gave.
    return c.kind == LocationKind::Local && c.where == PlaceClass::LocalFolder && archives.split_path;
}

// Classifies by text first and replaces the classes only when a split is wanted, possible and
// successful. A path that does not run into a container keeps its text classes.
JobPlace job_place(const std::string& path, const ArchiveChecks& archives, bool split) {
    JobPlace place{&path, place_classes(path)};
    if (!split || !splits_here(place.classes, archives)) return place;
    if (auto in = archives.split_path(path))
        place.classes = classes_of_place(classify_place_in_container(path, in->container, in->member));
    return place;
}

// Keeps the whole parsed place, unlike job_place, because same_remote needs the remote parts, the
// disk-image rule needs server_image, and place_can takes the full value.
ClassifiedPlace destination_place(const std::string& path, const ArchiveChecks& archives) {
    ClassifiedPlace place = classify_place(path);
    if (!splits_here(classes_of_place(place), archives)) return place;
    if (auto in = archives.split_path(path)) return classify_place_in_container(path, in->container, in->member);
    return place;
}

// Sorts the job's paths into sources and destination, or into others when the kind has neither.
// The span and the pointer refer to strings inside the job, so nothing is copied on that route.
Shape shape_of(const JobKind& kind, const ArchiveChecks& archives) {
    std::span<const std::string> sources;
    const std::string* destination = nullptr;
    std::visit(
        [&](const auto& j) {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, CopyJob> || std::is_same_v<T, MoveJob> ||
                          std::is_same_v<T, AddToArchiveJob> || std::is_same_v<T, ImportToDiskImageJob> ||
                          std::is_same_v<T, PackJob>) {
                sources = j.sources;
                destination = &j.destination;
            } else if constexpr (std::is_same_v<T, DeleteJob> || std::is_same_v<T, RecycleJob>) {
                sources = j.paths;
            } else if constexpr (std::is_same_v<T, ExtractJob>) {
                // The single archive is viewed as a list of one, so the rules over sources need no
                // special case for extraction.
                sources = std::span<const std::string>(&j.archive, 1);
                destination = &j.destination;
            } else if constexpr (std::is_same_v<T, ConvertJob>) {
                sources = j.sources;
                // Without an output folder there is no destination, and the rules about
                // destinations are passed over.
                destination = j.output_folder ? &*j.output_folder : nullptr;
            }
        },
        kind);
    Shape s;
    // A listed kind with an empty path list and no destination, such as a delete of nothing, also
    // takes this branch.
    if (sources.empty() && !destination) {
        s.other_texts = job_paths(kind);
        s.others.reserve(s.other_texts.size());
        // The texts must be complete before this loop takes their addresses. Returning the Shape
        // moves or elides the vector, which leaves its strings where they are; a copy of the Shape
        // would still point into the first one.
        for (const auto& p : s.other_texts) s.others.push_back(job_place(p, archives, true));
        return s;
    }
    // Copies, additions to an archive and imports take members as they are:
    // no rule asks whether their sources lie in a container.
    const bool split_sources = !std::holds_alternative<CopyJob>(kind) &&
                               !std::holds_alternative<AddToArchiveJob>(kind) &&
                               !std::holds_alternative<ImportToDiskImageJob>(kind);
    s.sources.reserve(sources.size());
    for (const auto& p : sources) s.sources.push_back(job_place(p, archives, split_sources));
    if (destination) s.destination = destination_place(*destination, archives);
    return s;
}

// A disk image on a server is only copied out of, member by member, or
// imported into at its root.
std::optional<Message> step_disk_images(const JobKind& kind, const Shape& shape) {
    const bool is_copy = std::holds_alternative<CopyJob>(kind);
    const bool is_import = std::holds_alternative<ImportToDiskImageJob>(kind);
    // Judges one place. Places of another kind pass at once, so the final call on the destination
    // needs no test of its own.
    auto check = [&](const ClassifiedPlace& p, bool is_destination) -> std::optional<Message> {
        if (p.kind != LocationKind::FtpDiskImage) return std::nullopt;
        const auto& loc = p.server_image;
        // A path classed as a server disk image whose parts could not be parsed is refused, since
        // neither its image nor its inner name is known.
        if (!loc) return text_in_archive();
        if (!is_copy && !is_import) return text_in_archive();
        // An import may write to the image's root, where the inner path is empty. A destination
        // below the root falls to the next line and is refused, and so is a source that names the
        // whole image instead of a member.
        if (is_destination && is_import && loc->inner.empty()) return std::nullopt;
        if (is_destination || loc->inner.empty()) return text_in_archive();
        // Copying a member onto the very image it is read from would overwrite the source during
        // the job, so the image's address is compared with the destination.
        if (shape.destination && same_remote(classify_place(loc->image_url), *shape.destination))
            return text_over_source_image();
        return std::nullopt;
    };
    // Only a disk image's path is parsed whole, and only here.
    for (const JobPlace& p : shape.others) {
        if (p.classes.kind != LocationKind::FtpDiskImage) continue;
        if (auto r = check(classify_place(*p.text), false)) return r;
    }
    for (const JobPlace& p : shape.sources) {
        if (p.classes.kind != LocationKind::FtpDiskImage) continue;
        // A source that names the same place as the destination is judged by the destination's
        // rule, not by the one for members.
        const bool is_destination = shape.destination && job_paths_equal(*p.text, shape.destination->text);
        if (auto r = check(classify_place(*p.text), is_destination)) return r;
    }
    if (shape.destination) return check(*shape.destination, true);
    return std::nullopt;
}

// Each place sets one of the two flags, so one server path and one local path give true; an empty
// list or a list of one sort gives false.
bool mixes_local_and_remote(const std::vector<JobPlace>& places) {
    bool remote = false, local = false;
    for (const auto& p : places) (p.classes.on_server() ? remote : local) = true;
    return remote && local;
}

// A disk image on a server counts when it is a source. As a destination it does not count here;
// step_disk_images judges it.
bool uses_remote(const std::vector<JobPlace>& sources, const std::optional<PlaceClasses>& destination) {
    for (const auto& s : sources)
        if (s.classes.kind == LocationKind::Remote || s.classes.kind == LocationKind::FtpDiskImage) return true;
    return destination && destination->kind == LocationKind::Remote;
}

// Widens uses_remote by SMB shares on either side, because shares take the transfer route although
// their class differs from a remote address.
bool uses_transfer(const std::vector<JobPlace>& sources, const std::optional<PlaceClasses>& destination) {
    if (uses_remote(sources, destination)) return true;
    for (const auto& s : sources)
        if (s.classes.where == PlaceClass::SmbShare) return true;
    return destination && destination->where == PlaceClass::SmbShare;
}

std::optional<PlaceClasses> destination_classes(const Shape& shape) {
    if (!shape.destination) return std::nullopt;
    return classes_of_place(*shape.destination);
}

// The order settles which text the user sees when several rules fail: share roots come first, then
// the share as a destination, archives on servers, and places inside containers.
std::optional<Message> common_checks(const JobKind& kind, const Shape& shape) {
    for (const auto& s : shape.sources) {
        if (auto r = share_root_refusal(s.classes)) return *r;
    }
    if (shape.destination) {
        // Only the refusal for a share as destination is acted on here; another reason for not
        // being writable passes this step and is left to the later rules.
        if (const auto can = place_can(*shape.destination, Capability::WriteFile);
            !can && can.refusal == Refusal::ShareAsDestination)
            return can.text();
    }
    const bool pack_or_extract = std::holds_alternative<PackJob>(kind) || std::holds_alternative<ExtractJob>(kind);
    // Asked before the container rules, so packing from a server into a path inside an archive is
    // refused for the server, not for the archive.
    if (pack_or_extract && uses_transfer(shape.sources, destination_classes(shape))) return text_archives_on_server();
    if (shape.destination && shape.destination->in_container()) return text_in_archive();
    // Copy is the one kind here that may read members out of a container. For the others a single
    // member among the sources refuses the whole job.
    if (!std::holds_alternative<CopyJob>(kind)) {
        for (const auto& s : shape.sources) {
            if (s.classes.member) return text_in_archive();
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The public questions below take texts; each is classified once here.
struct JobTexts {
    // The entries point at the caller's strings, so a JobTexts must not outlive the list it was
    // made from.
    std::vector<JobPlace> sources;
    std::optional<PlaceClasses> destination;
};

JobTexts job_texts(const std::vector<std::string>& sources, const std::optional<std::string>& destination) {
    JobTexts t;
    t.sources.reserve(sources.size());
    for (const auto& s : sources) t.sources.push_back(JobPlace{&s, place_classes(s)});
    if (destination) t.destination = place_classes(*destination);
    return t;
}

}  // namespace

// Goes by the texts alone and asks for no container split, so it needs no ArchiveChecks.
bool job_uses_transfer(const std::vector<std::string>& sources, const std::optional<std::string>& destination) {
    const JobTexts t = job_texts(sources, destination);
    return uses_transfer(t.sources, t.destination);
}

// The callbacks that use the provider hold their own shared pointer to it, so the returned checks
// stay usable after the caller drops its copy.
ArchiveChecks job_archive_checks(std::shared_ptr<const LocalFsProvider> files, SplitProbe probe) {
    ArchiveChecks checks;
    checks.split_path = [files, probe](const std::string& path) { return files->split_archive_location(path, probe); };
    checks.editable_target = [files, probe](const std::string& path) -> std::optional<ArchivePath> {
        if (probe == SplitProbe::Known) {
            // Whether the folder exists inside the archive is for the disk
            // check at start; here the kind of the container decides.
            auto split = files->split_archive_location(path, probe);
            // No split means the path runs into no container, which leaves the kind null and the
            // target not editable.
            const ContainerKindInfo* kind = split ? container_info_of_path(split->container) : nullptr;
            if (!kind || !kind->editable) return std::nullopt;
            return split;
        }
        // A provider without an archive backend has no editable target, so the jobs that need one
        // are refused instead of failing on a null pointer.
        const auto& archives = files->backends().archive;
        return archives ? archives->archive_editable_target(path) : std::nullopt;
    };
    // Whether the selected members lie in the archive is for the disk check
    // at start; the interface thread never reads the archive.
    checks.check_selection = [probe](const std::string& archive,
                                     const std::vector<std::string>& selected) -> std::optional<Message> {
        if (probe == SplitProbe::Known) return std::nullopt;
        auto members = archive_check_selection(archive, selected);
        // On success the list of members is dropped; validation wants nothing but the reason for a
        // refusal.
        if (!members) return members.error().message;
        return std::nullopt;
    };
    checks.d64_import_check = [](const std::vector<std::string>& sources, const std::string& destination) {
        return d64_import_check_selection(sources, destination);
    };
    return checks;
}

std::optional<Message> job_validate(const JobKind& kind, const ArchiveChecks& archives) {
    // Runs before a path is classified or split. A system call ends a path at its first NUL, so
    // "/a", NUL, "b" would be looked up as "/a", a different file from the one named.
    for (const std::string_view p : job_path_views(kind)) {
        if (location_has_nul(p)) return nul_location_text();
    }
    // Points into kind, which the caller keeps alive for the whole call.
    const Shape shape = shape_of(kind, archives);
    if (auto r = step_disk_images(kind, shape)) return r;
    // A job that mixes server and local items would take the server route
    // for all of them; for the Trash that would delete local items for good.
    if (std::holds_alternative<CopyJob>(kind) || std::holds_alternative<MoveJob>(kind) ||
        std::holds_alternative<DeleteJob>(kind) || std::holds_alternative<RecycleJob>(kind)) {
        if (mixes_local_and_remote(shape.sources)) return text_mixed_locations();
    }
    // Servers, devices and shares have no Trash; deleting for good is Delete's job.
    if (std::holds_alternative<RecycleJob>(kind)) {
        for (const auto& s : shape.sources) {
            // Other reasons for lacking a Trash are let through here; the one acted on is the
            // refusal for servers.
            if (const auto can = class_can(s.classes.where, Capability::Trash);
                !can && can.refusal == Refusal::NoTrashOnServer)
                return can.text();
        }
    }
    // Kinds without a branch of their own, such as copy, move, delete, pack and extract, end in
    // common_checks. A new kind falls there too, so it needs its own branch if its paths follow
    // other rules.
    return std::visit(
        [&](const auto& j) -> std::optional<Message> {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, MoveInArchiveJob>) {
                // The target folder must be editable and its container must be the job's own
                // archive, because this job moves members within one archive.
                auto target = archives.editable_target(j.destination);
                if (!target || !job_paths_equal(target->container, j.archive)) return text_same_archive();
                return archives.check_selection(j.archive, j.members);
            } else if constexpr (std::is_same_v<T, SaveArchiveMemberJob>) {
                auto target = archives.editable_target(j.member);
                // An empty member means the path names the archive itself, and there is no member
                // to save into.
                if (!target || target->member.empty()) return text_in_archive();
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, NewArchiveFileJob> || std::is_same_v<T, NewArchiveFolderJob>) {
                // check_file_name returns a value when the name is bad, so either a folder that
                // cannot be edited or a bad name leads to the one shared text.
                if (!archives.editable_target(j.archive_folder) || check_file_name(j.name)) {
                    return text_archive_folder_name();
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, RenameInArchiveJob>) {
                return archives.check_selection(j.archive, {j.member});
            } else if constexpr (std::is_same_v<T, DeleteFromArchiveJob>) {
                return archives.check_selection(j.archive, j.members);
            } else if constexpr (std::is_same_v<T, AddToArchiveJob>) {
                // The destination is left out of the question since editable_target has already
                // judged it.
                if (!archives.editable_target(j.destination) || uses_remote(shape.sources, std::nullopt)) {
                    return text_local_files_archive();
                }
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ImportToDiskImageJob>) {
                // This kind does not reach common_checks, so the share root rule is applied here
                // before the import's own check.
                for (const auto& s : shape.sources) {
                    if (auto r = share_root_refusal(s.classes)) return *r;
                }
                return archives.d64_import_check(j.sources, j.destination);
            } else if constexpr (std::is_same_v<T, RestoreFromRecycleBinJob> || std::is_same_v<T, UndoMoveJob>) {
                // Two passes keep the priority: with a share root first and an archive member
                // second, the member's refusal is still the one returned.
                for (const auto& p : shape.others) {
                    if (p.classes.member) return text_in_archive();
                }
                for (const auto& p : shape.others) {
                    if (auto r = share_root_refusal(p.classes)) return *r;
                }
                return std::nullopt;
            } else {
                return common_checks(kind, shape);
            }
        },
        kind);
}

}  // namespace varnwick
