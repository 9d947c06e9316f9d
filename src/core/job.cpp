/*
 * Answers questions about a job without running it: how to describe it to the user, which paths it
 * names and which folders it may change. Each of these visits the JobKind variant with one handler
 * per job type, so a new type does not compile until it has a handler in all of them. The path
 * helpers here also serve the affected folders, which are gathered directly, widened by their
 * parents, then sorted and thinned of equal neighbours.
 */
#include "core/job.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/texts.hpp"

namespace varnwick {
namespace {

std::string display_of(const std::string& path) { return path_display_name(path); }

}  // namespace

// Brings any stored quality into 1 to 100: 0 becomes 1 and 250 becomes 100.
int effective_quality(const ConvertSettings& s) { return std::clamp(s.quality, 1, 100); }

Message image_format_label(const ConvertSettings& s) {
    // Indexed by the enumerator's value, so the order must follow ImageFormat, as in
    // convert_format_extension.
    static constexpr std::string_view kNames[] = {"JPEG", "PNG", "WebP", "AVIF", "BMP",
                                                  "TIFF", "GIF", "ICO",  "TGA",  "QOI"};
    std::string name(kNames[static_cast<std::size_t>(s.format)]);
    // Tested before the percentage, because a quality figure would mean nothing for lossless WebP.
    // The lossless setting is ignored for the other formats.
    if (s.format == ImageFormat::WebP && s.lossless) {
        return Message::outside(std::move(name)) + msg(" lossless");
    }
    if (s.format == ImageFormat::Jpeg || s.format == ImageFormat::WebP || s.format == ImageFormat::Avif) {
        // JPEG at quality 85 reads "JPEG 85%". The figure is clamped as in effective_quality, so
        // the label never shows a value outside 1 to 100.
        return Message::outside(fmt::format("{} {}%", name, std::clamp(s.quality, 1, 100)));
    }
    return Message::outside(std::move(name));
}

std::string path_display_name(std::string_view path) {
    auto name = path_file_name(path);
    // A path without a file name, such as a drive root, is shown whole rather than as an empty
    // name.
    if (!name || name->empty()) return std::string(path);
    return std::string(*name);
}

Message job_item_count_text(const std::vector<std::string>& paths) {
    // A single item is named and any other number is counted, so an empty list also goes to the
    // count text.
    if (paths.size() == 1) return Message::outside("«" + path_display_name(paths.front()) + "»");
    return item_count_message(paths.size());
}

std::optional<std::string> job_path_parent(std::string_view path) {
    const LocationKind kind = classify_place(path).kind;
    // Paths on a server, and disk images reached over FTP, follow the remote rules for parents.
    // Everything else is split as an ordinary path.
    if (kind == LocationKind::Remote || kind == LocationKind::FtpDiskImage) return remote_parent(path);
    auto parent = path_parent(path);
    // A bare name has an empty parent, which is reported as none so that callers never get an
    // empty location.
    if (!parent || parent->empty()) return std::nullopt;
    return std::string(*parent);
}

bool job_paths_equal(std::string_view a, std::string_view b) { return paths_equal(a, b); }

// Orders by prefix and then component by component, which keeps a folder next to its contents. As
// plain text "C:\a b" sorts before "C:\a\c", because a space is less than a backslash. By
// components "a" is less than "a b", so "C:\a\c" comes first, right after "C:\a".
bool job_path_less(std::string_view a, std::string_view b) {
    ParsedPath pa = parse_path(a), pb = parse_path(b);
    // The keys are views into `a` and `b`, which outlive the comparison, so no text is copied.
    std::vector<std::string_view> ka{pa.prefix_text}, kb{pb.prefix_text};
    for (const auto& c : pa.components) ka.push_back(c.text);
    for (const auto& c : pb.components) kb.push_back(c.text);
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

UndoMoveJob undo_move_job_of(const std::vector<UndoRecord>& moved) {
    UndoMoveJob job;
    // Goes backwards and swaps the two ends, so the last move is undone first. After A to B and
    // then B to C, the undo moves C to B and then B to A. In the original order, the first step
    // would look for an item at B that has already moved on to C.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        job.records.push_back({it->destination, it->source});
    }
    return job;
}

// Builds the one-line text for a job. Paths appear by their last component only, and several items
// appear as a count, so the text stays short however long the paths are.
Message job_describe(const JobKind& kind) {
    return std::visit(
        Overloaded{
            [](const CopyJob& j) {
                return msg("Copying {} to “{}”", job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const AddToArchiveJob& j) {
                return msg("Copying {} to “{}”", job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const MoveInArchiveJob& j) {
                return msg("Moving {} into “{}”", job_item_count_text(j.members), display_of(j.destination));
            },
            [](const SaveArchiveMemberJob& j) { return msg("Saving “{}” in archive", display_of(j.member)); },
            [](const NewArchiveFileJob& j) { return msg("Creating archive file “{}”", j.name); },
            [](const NewArchiveFolderJob& j) { return msg("Creating archive folder “{}”", j.name); },
            [](const RenameInArchiveJob& j) { return msg("Renaming {} to “{}”", display_of(j.member), j.new_name); },
            [](const DeleteFromArchiveJob& j) {
                return msg("Deleting {} from “{}”", job_item_count_text(j.members), display_of(j.archive));
            },
            [](const ImportToDiskImageJob& j) {
                return msg("Copying {} into disk image “{}”", job_item_count_text(j.sources),
                           display_of(j.destination));
            },
            [](const MoveJob& j) {
                return msg("Moving {} to “{}”", job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const DeleteJob& j) { return msg("Deleting {}", job_item_count_text(j.paths)); },
            [](const RecycleJob& j) { return msg("To Trash: {}", job_item_count_text(j.paths)); },
            [](const RestoreFromRecycleBinJob& j) {
                return msg("Restoring {} from Trash", job_item_count_text(j.paths));
            },
            [](const UndoMoveJob& j) {
                std::vector<std::string> moved;
                // The items are named after the records' destinations, the places where the undo
                // puts them.
                for (const auto& r : j.records) moved.push_back(r.destination);
                return msg("Undoing move of {}", job_item_count_text(moved));
            },
            [](const PackJob& j) {
                return msg("Packing {} to “{}”", job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const ExtractJob& j) {
                return msg("Extracting “{}” to “{}”", display_of(j.archive), display_of(j.destination));
            },
            [](const ConvertJob& j) {
                // Without an output folder the results go next to their sources, so there is no
                // single target to name.
                if (j.output_folder) {
                    return msg("Converting {} to {} → “{}”", job_item_count_text(j.sources),
                               image_format_label(j.settings), display_of(*j.output_folder));
                }
                return msg("Converting {} to {}", job_item_count_text(j.sources), image_format_label(j.settings));
            },
        },
        kind);
}

// Collects the paths a job names, as views into the strings of `kind`. The job must therefore
// outlive the result and stay unchanged while it is in use; job_paths gives copies instead.
// Duplicates are kept.
std::vector<std::string_view> job_path_views(const JobKind& kind) {
    std::vector<std::string_view> out;
    // Appends views of the strings in `v`, which must belong to the job and not to a temporary.
    auto add_all = [&](const std::vector<std::string>& v) { out.insert(out.end(), v.begin(), v.end()); };
    std::visit(Overloaded{
                   [&](const CopyJob& j) {
                       add_all(j.sources);
                       out.push_back(j.destination);
                   },
                   [&](const AddToArchiveJob& j) {
                       add_all(j.sources);
                       out.push_back(j.destination);
                   },
                   [&](const ImportToDiskImageJob& j) {
                       add_all(j.sources);
                       out.push_back(j.destination);
                   },
                   [&](const MoveJob& j) {
                       add_all(j.sources);
                       out.push_back(j.destination);
                   },
                   [&](const PackJob& j) {
                       add_all(j.sources);
                       out.push_back(j.destination);
                   },
                   [&](const MoveInArchiveJob& j) {
                       // The archive comes first here and the members last, unlike the copying
                       // jobs, which end with their destination.
                       out.push_back(j.archive);
                       out.push_back(j.destination);
                       add_all(j.members);
                   },
                   [&](const SaveArchiveMemberJob& j) {
                       out.push_back(j.member);
                       // The edited copy is a path of the job too, besides the member it is saved
                       // to.
                       out.push_back(j.edited_copy);
                   },
                   [&](const NewArchiveFileJob& j) { out.push_back(j.archive_folder); },
                   [&](const NewArchiveFolderJob& j) { out.push_back(j.archive_folder); },
                   [&](const RenameInArchiveJob& j) {
                       out.push_back(j.archive);
                       out.push_back(j.member);
                   },
                   [&](const DeleteFromArchiveJob& j) {
                       out.push_back(j.archive);
                       add_all(j.members);
                   },
                   [&](const DeleteJob& j) { add_all(j.paths); },
                   [&](const RecycleJob& j) { add_all(j.paths); },
                   [&](const RestoreFromRecycleBinJob& j) { add_all(j.paths); },
                   [&](const UndoMoveJob& j) {
                       for (const auto& r : j.records) {
                           // Both ends of every record are listed, in the order in which the undo
                           // handles them.
                           out.push_back(r.source);
                           out.push_back(r.destination);
                       }
                   },
                   [&](const ExtractJob& j) {
                       out.push_back(j.archive);
                       out.push_back(j.destination);
                   },
                   [&](const ConvertJob& j) {
                       add_all(j.sources);
                       // Reads the string held inside the optional, so this view also points into
                       // the job.
                       if (j.output_folder) out.push_back(*j.output_folder);
                   },
               },
               kind);
    return out;
}

std::vector<std::string> job_paths(const JobKind& kind) {
    // The views are needed only until the strings are copied on the next line, while `kind` is
    // still alive.
    const auto views = job_path_views(kind);
    return std::vector<std::string>(views.begin(), views.end());
}

// Lists the folders whose contents a job may change, plus the parent of each. `is_folder` is asked
// only about the sources of a conversion without an output folder, and it may be empty.
std::vector<std::string> job_affected_locations(const JobKind& kind, const FolderTest& is_folder) {
    // The folders in which items appear, vanish or change. Their parents are added after the
    // visit.
    std::vector<std::string> direct;
    auto parent_of = [&](const std::string& p) {
        // A path without a parent adds nothing.
        if (auto parent = job_path_parent(p)) direct.push_back(*parent);
    };
    auto parents_of = [&](const std::vector<std::string>& v) {
        for (const auto& p : v) parent_of(p);
    };
    // Jobs that only read their sources, such as copying, extracting and packing, report just the
    // target side. Jobs that take items away also report the folders the items leave. Packing
    // reports the parent of its destination, since the destination is the new archive itself.
    std::visit(Overloaded{
                   [&](const CopyJob& j) { direct.push_back(j.destination); },
                   [&](const AddToArchiveJob& j) { direct.push_back(j.destination); },
                   [&](const ImportToDiskImageJob& j) { direct.push_back(j.destination); },
                   [&](const ExtractJob& j) { direct.push_back(j.destination); },
                   [&](const MoveJob& j) {
                       // The sources disappear from their folders, so these change as well as the
                       // destination.
                       parents_of(j.sources);
                       direct.push_back(j.destination);
                   },
                   [&](const MoveInArchiveJob& j) {
                       parents_of(j.members);
                       // The archive is reported besides the folders of its members, because it is
                       // the file that gets rewritten.
                       direct.push_back(j.archive);
                       direct.push_back(j.destination);
                   },
                   [&](const SaveArchiveMemberJob& j) {
                       parent_of(j.member);
                       // The folder of the edited copy is reported along with the folder of the
                       // member inside the archive.
                       parent_of(j.edited_copy);
                   },
                   [&](const NewArchiveFileJob& j) { direct.push_back(j.archive_folder); },
                   [&](const NewArchiveFolderJob& j) { direct.push_back(j.archive_folder); },
                   [&](const RenameInArchiveJob& j) {
                       parent_of(j.member);
                       direct.push_back(j.archive);
                   },
                   [&](const DeleteFromArchiveJob& j) {
                       parents_of(j.members);
                       direct.push_back(j.archive);
                   },
                   [&](const DeleteJob& j) { parents_of(j.paths); },
                   [&](const RecycleJob& j) { parents_of(j.paths); },
                   [&](const RestoreFromRecycleBinJob& j) { parents_of(j.paths); },
                   [&](const UndoMoveJob& j) {
                       for (const auto& r : j.records) {
                           // An undo takes the item out of one folder and puts it into another, so
                           // both count.
                           parent_of(r.source);
                           parent_of(r.destination);
                       }
                   },
                   [&](const PackJob& j) { parent_of(j.destination); },
                   [&](const ConvertJob& j) {
                       if (j.output_folder) {
                           // With an output folder the results all go below it, so the folders of
                           // the sources are left out.
                           direct.push_back(*j.output_folder);
                           return;
                       }
                       parents_of(j.sources);
                       for (const auto& s : j.sources) {
                           // A source that is itself a folder can receive results inside it, so it
                           // is added besides its parent. Without a test function only the parents
                           // are reported.
                           if (is_folder && is_folder(s)) direct.push_back(s);
                       }
                   },
               },
               kind);
    // Starts as a copy, so that the loop can append to `all` while it walks `direct`. Appending to
    // the list being walked would invalidate the loop and climb on to the root.
    std::vector<std::string> all = direct;
    for (const auto& d : direct) {
        // Exactly one level up is added, since the parent shows the folder itself as an entry.
        // Moving C:\a\b\f.txt to D:\x\y gives C:\a\b and D:\x\y directly, and this adds C:\a and
        // D:\x.
        if (auto parent = job_path_parent(d)) all.push_back(*parent);
    }
    // std::unique compares neighbours only, so the sorting has to come first. The result is in
    // path order, not in the order the job names its paths.
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return job_path_less(a, b); });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const std::string& a, const std::string& b) { return job_paths_equal(a, b); }),
              all.end());
    return all;
}

}  // namespace varnwick
