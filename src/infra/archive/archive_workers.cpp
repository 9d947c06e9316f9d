#include "infra/archive/archive_workers.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_add.hpp"
#include "infra/archive/archive_edits.hpp"
#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_pack.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_replace.hpp"
#include "infra/archive/extract_writers.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/archive/zip_writer.hpp"
#include "infra/fsops/copy.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/place_write_check.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// A folder member named "./" (tar archives made of ".") is the destination
// itself: nothing to write and nothing unsafe.
// The file system's text may already start with the file's own name
// ("a.txt: Permission denied"); the member's path replaces it.
Message without_leading_name(const Message& m, std::string_view leaf) {
    const auto& parts = m.parts();
    if (parts.size() != 1) return m;
    const message_detail::Part& p = parts.front();
    const std::string prefix = std::string(leaf) + ": ";
    if (p.outside) {
        if (!p.words.starts_with(prefix)) return m;
        return Message::outside(p.words.substr(prefix.size()));
    }
    if (p.counted || p.key.text != "{}: {}" || p.args.size() != 2) return m;
    const auto text_of = [](const message_detail::Arg& a) -> std::optional<std::string> {
        if (const auto* s = std::get_if<std::string>(&a)) return *s;
        const auto* inner = std::get_if<std::shared_ptr<const Message>>(&a);
        if (!inner || !*inner || (*inner)->parts().size() != 1 || !(*inner)->parts().front().outside) return std::nullopt;
        return (*inner)->parts().front().words;
    };
    if (text_of(p.args[0]) != std::string(leaf)) return m;
    if (const auto* s = std::get_if<std::string>(&p.args[1])) return Message::outside(*s);
    if (const auto* inner = std::get_if<std::shared_ptr<const Message>>(&p.args[1]); inner && *inner) return **inner;
    return m;
}

bool names_the_root(const ArchiveMember& m) {
    if (!m.is_dir || m.name.empty() || m.name.front() == '/' || m.name.front() == '\\') return false;
    return m.name.find_first_not_of("./\\") == std::string::npos && m.name.find("..") == std::string::npos;
}

// The destination folder the user chose may be reached through a link (a
// linked ~/Downloads), as a copy's destination may; only the folders the
// extraction creates must not be links, and below the destination nothing is
// followed.
Status check_extract_destination(const std::string& destination) {
    auto meta = platform::stat_path(destination, platform::Follow::Yes);
    if (meta && meta->is_dir()) return {};
    return place_write_check(destination);
}

// A member that cannot be extracted is named by its path in the archive; the
// file system's text may already start with the file's own name.
Error member_error(const Error& e, const ArchiveMember& member, std::string_view target) {
    if (e.is_cancelled()) return cancelled_error();
    return Error(e.kind, msg("{}: {}", Message::outside(to_valid_utf8(member.name)),
                             without_leading_name(e.message, platform::last_component(target))));
}

// An error about the archive as a whole, named by the archive.
Error archive_error(const Error& e, std::string_view archive) {
    return Error(e.kind, msg("{}: {}", Message::outside(job_item_name(archive)), e.message));
}

// ", links left out: 2 (docs/latest, bin/sh)": the names as stored, the
// first few of them.
Message links_left_out_text(const ArchiveListing& listing) {
    std::string names;
    const std::size_t named = listing.link_names ? listing.link_names->size() : 0;
    for (std::size_t i = 0; i < named; ++i) {
        if (!names.empty()) names += ", ";
        names += to_valid_utf8((*listing.link_names)[i]);
    }
    Message all = Message::outside(std::move(names));
    if (listing.links > named) all += msg(" and {} more", listing.links - named);
    return msg(", links left out: {} ({})", listing.links, std::move(all));
}

// What the members handed to the writers so far make on disk: files, and
// the folders they lie in.
class TargetLedger {
public:
    bool meets(const std::string& target, bool is_dir) const {
        if (files_.count(target)) return true;
        if (is_dir) return false;
        if (folders_.count(target)) return true;
        for (std::size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1)) {
            if (files_.count(target.substr(0, slash))) return true;
        }
        return false;
    }
    void add(const std::string& target, bool is_dir) {
        (is_dir ? folders_ : files_).insert(target);
        for (std::size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1))
            folders_.insert(target.substr(0, slash));
    }

private:
    std::unordered_set<std::string> files_, folders_;
};

JobOutcome extract(const ExtractJob& job, JobProgress& p) {
    auto listing = archive_list_members(job.archive, p.cancel);
    if (!listing) {
        const Error& e = listing.error();
        if (e.is_cancelled()) return job_error_text(cancelled_error(), job.archive);
        return archive_error(e, job.archive);
    }
    if (Status s = archive_check_entries(*listing, p.cancel); !s) {
        if (s.error().is_cancelled()) return job_error_text(cancelled_error(), job.archive);
        return archive_error(s.error(), job.archive);
    }
    p.total = 0;
    for (const ArchiveMember& m : listing->list()) p.total = saturating_add(p.total, m.size);
    job_progress_report(p, true);
    if (Status s = check_extract_destination(job.destination); !s) {
        return job_error_text(s.error(), job.destination);
    }
    if (Status s = platform::make_dirs(job.destination); !s) return job_error_text(s.error(), job.destination);
    auto anchor = platform::AnchoredFolder::open(job.destination);
    if (!anchor) return job_error_text(anchor.error(), job.destination);

    // Links, devices and nameless entries never reach the member list:
    // links are told apart, by name, since a tree that holds them comes out
    // without them; the others count with the unsafe names.
    std::uint64_t written = 0, unsafe = listing->skipped - std::min(listing->skipped, listing->links);
    ExtractWriters writers(*listing, *anchor, job.overwrite, p);
    TargetLedger ledger;
    // A member that failed here, after what the writers hold was written:
    // the earliest failure in archive order is the one told.
    const auto fail = [&](std::size_t index, const Error& e, const std::string& target) -> JobOutcome {
        if (auto earlier = writers.drain(); earlier && earlier->index < index)
            return member_error(earlier->error, listing->list()[earlier->index], earlier->relative);
        if (archive_stream_damaged(*listing)) {
            return archive_error(e, job.archive);
        }
        return member_error(e, listing->list()[index], target);
    };
    for (std::size_t i = 0; i < listing->list().size(); ++i) {
        if (Status s = job_check_cancel(p); !s) {
            (void)writers.drain();
            return job_error_text(s.error(), job.archive);
        }
        if (writers.failed()) break;
        const auto& relative = (*listing->paths)[i];
        const ArchiveMember& member = listing->list()[i];
        if (!relative) {
            if (!names_the_root(member)) ++unsafe;
            continue;
        }
        const std::string target = archive_path_as_relative(*relative);
        // Members that meet on disk (one name twice, a file where another
        // member needs a folder) are written in archive order.
        if (ledger.meets(target, member.is_dir)) {
            if (auto failure = writers.drain()) break;
        }
        ledger.add(target, member.is_dir);
        const bool handed_over =
            writers.running() && !member.is_dir && (listing->zip || member.size <= ExtractWriters::kHandedOver);
        if (!handed_over) {
            auto wrote = archive_extract_member_to_file(*listing, i, *anchor, target, job.overwrite, p);
            if (!wrote) return fail(i, wrote.error(), target);
            if (*wrote) ++written;
            writers.report(false);
            continue;
        }
        p.current_item = member.name;
        if (listing->zip) {
            writers.submit(i, target, std::nullopt);
            continue;
        }
        // The one reader decodes while the writers write what it decoded.
        auto data = archive_read_member_data(
            *listing, i,
            [&p, &writers] {
                writers.report(false);
                return job_check_cancel(p);
            },
            [&p](std::size_t) { return job_check_cancel(p); });
        if (!data) return fail(i, data.error(), target);
        writers.submit(i, target, std::move(*data));
    }
    if (auto failure = writers.drain()) {
        if (failure->error.is_cancelled()) return job_error_text(cancelled_error(), job.archive);
        return member_error(failure->error, listing->list()[failure->index], failure->relative);
    }
    if (Status s = job_check_cancel(p); !s) return job_error_text(s.error(), job.archive);
    written += writers.files_written();
    writers.report(false);
    if (Status s = archive_finish_reading(*listing, [&p] { return job_check_cancel(p); }); !s) {
        if (s.error().is_cancelled()) return job_error_text(cancelled_error(), job.archive);
        return archive_error(s.error(), job.archive);
    }
    p.done = p.total;
    job_progress_report(p, true);
    Message text = msg("Extracted from “{}”: {}", job_item_name(job.archive), item_count_message(written));
    if (p.skipped) {
        text += msg(", existing skipped: {}", p.skipped);
    }
    if (unsafe) {
        text += msg(", unsafe paths skipped: {}", unsafe);
    }
    if (listing->links) text += links_left_out_text(*listing);
    return text;
}

std::uint64_t source_bytes(const std::string& source) {
    if (job_source_in_archive(source)) return archive_member_size(source).value_or(0);
    return fsops_measure_sources(source).first;
}

JobOutcome copy_out(const CopyJob& job, JobProgress& p) {
    if (job.sources.size() > 1) {
        if (Status s = place_write_check(job.destination); !s) {
            return job_error_text(s.error(), job.destination);
        }
    }
    auto pairs = fsops_plan_pairs(job.sources, job.destination);
    if (!pairs) return pairs.error();
    p.total = 0;
    for (const auto& s : job.sources) p.total = saturating_add(p.total, source_bytes(s));
    job_progress_report(p, true);
    for (const CopyPair& pair : *pairs) {
        if (!job_source_in_archive(pair.source)) {
            if (Status s = fsops_copy_item(pair.source, pair.target, job.overwrite, p); !s) return s.error();
            continue;
        }
        if (Status s = archive_copy_out(pair.source, pair.target, job.overwrite, p); !s) {
            return job_error_text(s.error(), pair.source);
        }
    }
    return job_summary_text(msg("Copied"), pairs->size(), p.skipped);
}

// Our ZIP writer holds at most 65,535 entries; the measured count refuses a
// larger pack before anything is written rather than at its very end.
constexpr std::uint64_t kZipMaxEntries = 65535;

JobOutcome pack(const PackJob& job, ArchiveFormat format, JobProgress& p) {
    p.total = 0;
    std::uint64_t items = 0;
    for (const auto& s : job.sources) {
        const auto [bytes, count] = fsops_measure_sources(s);
        p.total = saturating_add(p.total, bytes);
        items = saturating_add(items, count);
    }
    job_progress_report(p, true);
    if (format == ArchiveFormat::Zip && items > kZipMaxEntries) {
        return job_error_text(zip_too_many_files_error(), job.destination);
    }
    auto packed = archive_pack(job.destination, format, job.sources, p);
    if (!packed) return job_error_text(packed.error(), job.destination);
    p.done = p.total;
    job_progress_report(p, true);
    auto meta = platform::stat_path(job.destination, platform::Follow::Yes);
    Message text =
        msg("Archive “{}” created ({})", job_item_name(job.destination), size_message(meta ? meta->size : 0));
    if (packed->special_skipped) {
        text += msg(", special files skipped: {}", packed->special_skipped);
    }
    if (!packed->unnameable.empty()) {
        std::string names;
        for (const std::string& name : packed->unnameable) {
            if (!names.empty()) names += ", ";
            names += to_valid_utf8(name);
        }
        text += msg(", left out (name not in UTF-8, which 7z needs): {}", names);
    }
    return text;
}

// An edit's error carries the name of the path it worked on; a cancel is the
// bare "Cancelled".
JobOutcome edit_outcome(Result<Message> result, std::string_view shown_path) {
    if (!result) return job_error_text(result.error(), shown_path);
    return *result;
}

}  // namespace

JobBody job_worker_pack(PackJob job) {
    return [job = std::move(job)](JobProgress& p) { return pack(job, job.format, p); };
}

JobBody job_worker_archive_edit(JobKind kind) {
    return [kind = std::move(kind)](JobProgress& p) -> JobOutcome {
        const CancelFlag& cancel = p.cancel;
        return std::visit(
            [&](const auto& j) -> JobOutcome {
                using T = std::decay_t<decltype(j)>;
                if constexpr (std::is_same_v<T, MoveInArchiveJob>) {
                    return edit_outcome(archive_move_members(j.archive, j.members, j.destination, cancel), j.archive);
                } else if constexpr (std::is_same_v<T, SaveArchiveMemberJob>) {
                    return edit_outcome(
                        archive_save_edited_member(j.member, j.edited_copy, j.member_sha256, j.copy_sha256, cancel),
                        j.member);
                } else if constexpr (std::is_same_v<T, NewArchiveFileJob> || std::is_same_v<T, NewArchiveFolderJob>) {
                    const bool folder = std::is_same_v<T, NewArchiveFolderJob>;
                    return edit_outcome(archive_create_entry(j.archive_folder, j.name, folder, cancel),
                                        j.archive_folder);
                } else if constexpr (std::is_same_v<T, RenameInArchiveJob>) {
                    return edit_outcome(archive_rename_members(j.archive, j.member, j.new_name, cancel), j.archive);
                } else if constexpr (std::is_same_v<T, DeleteFromArchiveJob>) {
                    return edit_outcome(archive_delete_members(j.archive, j.members, cancel), j.archive);
                } else if constexpr (std::is_same_v<T, AddToArchiveJob>) {
                    p.total = 0;
                    for (const auto& s : j.sources) p.total = saturating_add(p.total, fsops_measure_sources(s).first);
                    job_progress_report(p, true);
                    return edit_outcome(archive_add_items(j.sources, j.destination, j.overwrite, p), j.destination);
                } else {
                    return Error(ErrorKind::Other, msg("Internal error: not an archive edit"));
                }
            },
            kind);
    };
}

bool job_source_in_archive(const std::string& path) { return archive_path_has_member(path); }

JobBody job_worker_extract(ExtractJob job) {
    return [job = std::move(job)](JobProgress& p) { return extract(job, p); };
}

JobBody job_worker_archive_copy(CopyJob job) {
    return [job = std::move(job)](JobProgress& p) { return copy_out(job, p); };
}

}  // namespace varnwick
