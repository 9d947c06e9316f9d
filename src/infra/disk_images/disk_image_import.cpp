/*
 * Copies PRG and SEQ files into an existing D64 image, on the local disk or on a C64 Ultimate. The
 * worker opens the destination and hands its bytes to d64_import_into_image, which plans from the
 * names, reads the sources under one shared byte budget and has a new image built in memory. The
 * destination is written only after that has succeeded and only if a file was added or replaced. A
 * cancel or a failed read before then leaves it as it was.
 */
#include "infra/disk_images/disk_image_import.hpp"

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/d64/format.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/disk_images/image_replace.hpp"
#include "infra/place_write_check.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "platform/held_file.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error text_error(ErrorKind kind, Message text) { return Error(kind, std::move(text)); }

Message capacity_text() { return msg("The selected files exceed the capacity of a D64."); }

// Keeps the kind of the error, so that callers can still tell failures apart.
Error with_path(const std::string& path, const Error& e) {
    return Error(e.kind, msg("{}: {}", Message::outside(path), e.message));
}

Message d64_import_summary(const D64ImportResult& r) {
    return msg("D64: added {}, replaced {}, skipped {}", r.added, r.replaced, r.skipped);
}

bool ends_with_ext(std::string_view ext, std::string_view want) {
    return ext.size() == want.size() && ascii_equal_ignore_case(ext, want);
}

// Size of a source before it is read; folders and links are refused.
Error not_regular_error() {
    return text_error(ErrorKind::InvalidInput, msg("Select a regular PRG or SEQ file."));
}

// A member of a disk image is measured through the image's directory, other archive paths through
// the archive metadata, and plain files by a stat. d64_import_into_image later compares the result
// with what it really read.
Result<std::uint64_t> source_size(const std::string& path) {
    const Error not_regular = not_regular_error();
    if (archive_split_path(path)) {
        auto split = disk_image_split(path);
        if (split && !split->member.empty()) {
            auto info = d64_member_metadata(split->image, split->member);
            if (!info) return std::move(info).take_error();
            return info->size;
        }
        auto info = archive_path_metadata(path);
        if (!info) return text_error(ErrorKind::NotFound, msg("entity not found"));
        if (info->is_dir) return not_regular;
        return info->size;
    }
    // Links are not followed, so a link is refused instead of its target being measured.
    auto own = platform::stat_path(path, platform::Follow::No);
    if (!own) return std::move(own).take_error();
    if (own->is_dir() || own->is_link()) return not_regular;
    return own->size;
}

// An image on a C64 Ultimate's storage: read whole, changed in memory and
// published through a staging folder beside it.
JobOutcome import_into_device_image(const ImportToDiskImageJob& job, JobProgress& progress) {
    // The snapshot taken at opening is the base of the change, and the same `edit` is handed on
    // for publishing.
    auto edit = mounted_open_for_import(job.destination);
    if (!edit) return Error(ErrorKind::Other, edit.error());
    auto result = d64_import_into_image(job.sources, edit->snapshot, job.overwrite, progress);
    if (!result) return std::move(result).take_error();
    if (result->added + result->replaced != 0) {
        if (Status s = mounted_publish_import(*edit, result->image, progress); !s) return std::move(s).take_error();
    }
    job_progress_report(progress, true);
    return d64_import_summary(*result);
}

}  // namespace

// Splits the name at its last dot: "a.b.SEQ" gives the stem "a.b" with `seq` set. ".prg" is
// refused because nothing would be left for the stem.
Result<D64SourceName> d64_import_source_name(const std::string& path) {
    std::string name;
    if (auto remote = remote_file_name(path)) {
        name = *remote;
    } else {
        name = std::string(platform::last_component(path));
    }
    const std::size_t dot = name.rfind('.');
    const bool ok = name != ".." && dot != std::string::npos && dot != 0 && name.size() - dot == 4 &&
                    (ends_with_ext(std::string_view(name).substr(dot + 1), "prg") ||
                     ends_with_ext(std::string_view(name).substr(dot + 1), "seq"));
    if (!ok) {
        return text_error(ErrorKind::InvalidInput, msg("{}: select a .prg or .seq file", path));
    }
    return D64SourceName{name.substr(0, dot), ascii_equal_ignore_case(std::string_view(name).substr(dot + 1), "seq")};
}

// Returns the first problem found, the destination before the sources, or nothing if the job may
// start. The sources are judged by name only, so a missing file comes to light later, when the job
// reads it.
std::optional<Message> d64_import_check_selection(const std::vector<std::string>& sources,
                                                      const std::string& destination) {
    if (place_classes(destination).kind == LocationKind::FtpDiskImage) {
        // Only a C64 Ultimate's images are rewritten, through its FTP server.
        if (!is_disk_image_on_ftp(destination)) return server_disk_image_read_only(destination).message;
        if (auto valid = mounted_validate_location(destination); !valid) return valid.error();
    } else if (!d64_is_local_image_file(destination)) {
        // A path into an archive or image is no regular file on the disk.
        return msg("Select an existing D64 file outside an archive.");
    }
    if (sources.empty()) return msg("Select a PRG or SEQ file.");
    for (const auto& s : sources) {
        auto name = d64_import_source_name(s);
        if (!name) return name.error().message;
    }
    return std::nullopt;
}

// `plan`, `names` and `records` all follow the order of `sources`, so one index fits them all. An
// error at any source ends the whole import, and no image comes back.
Result<D64ImportResult> d64_import_into_image(const std::vector<std::string>& sources,
                                              std::span<const std::uint8_t> image, bool overwrite,
                                              JobProgress& progress) {
    std::vector<std::string> stems;
    std::vector<D64SourceName> names;
    for (const auto& s : sources) {
        auto name = d64_import_source_name(s);
        if (!name) return std::move(name).take_error();
        stems.push_back(name->stem);
        names.push_back(std::move(*name));
    }
    // Planning before reading means that a source to be skipped is never opened and uses none of
    // the budget.
    auto plan = d64_plan_write(image, stems, overwrite);
    if (!plan) return std::move(plan).take_error();
    progress.total = sources.size();
    // Shared by all sources: with 1000 bytes left, a file of 300 leaves 700 for the rest.
    std::uint64_t budget = kD64ImportBudget;
    std::vector<D64WriteSource> records;
    records.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
        const std::string& path = sources[i];
        progress.current_item = remote_file_name(path).value_or(path);
        job_progress_report(progress, false);
        D64WriteSource record{names[i].stem, {}, names[i].seq ? kWriteSeq : kWritePrg};
        if (!(*plan)[i]) {
            // A skipped source is still passed on, with empty data, so that the writer sees every
            // name and can count it as skipped.
            records.push_back(std::move(record));
            ++progress.done;
            continue;
        }
        if (is_remote_location(path)) {
            // The size known before reading is checked first; a server that
            // reports none gives the bytes as they come, within the budget.
            auto info = remote_metadata(path);
            if (!info) return with_path(path, text_error(ErrorKind::NotFound, msg("entity not found")));
            if (info->is_dir) return with_path(path, not_regular_error());
            if (info->size > budget) return text_error(ErrorKind::Other, capacity_text());
            // Asks for one byte more than is allowed, so that too much data shows. With 300 bytes
            // left it asks for 301; a limit of 300 would make a longer file look like an exact
            // fit.
            auto read = d64_read_remote_file(path, budget + 1, progress.cancel);
            if (!read) return with_path(path, read.error());
            if (read->bytes.size() > budget || read->reported > budget) {
                return with_path(path, text_error(ErrorKind::Other, capacity_text()));
            }
            // A reported size of 0 means that the server gave none, so there is nothing to
            // compare. Otherwise a difference means an incomplete read.
            if (read->reported != 0 && read->reported != read->bytes.size()) {
                return with_path(path, text_error(ErrorKind::UnexpectedEof, msg("unexpected end of file")));
            }
            // Cannot wrap below zero, as anything larger than the budget was refused above.
            budget -= read->bytes.size();
            record.data = std::move(read->bytes);
            records.push_back(std::move(record));
            ++progress.done;
            continue;
        }
        auto size = source_size(path);
        if (!size) return with_path(path, size.error());
        if (*size > budget) return text_error(ErrorKind::Other, capacity_text());
        // Has the same extra byte as the remote read, for the same reason.
        auto read = archive_read_member(path, budget + 1, true, progress.cancel);
        if (!read) return with_path(path, read.error());
        if (read->bytes.size() > budget || read->full_size > budget) {
            return with_path(path, text_error(ErrorKind::Other, capacity_text()));
        }
        // The size measured before the read must match too, so a file that grew or shrank in
        // between is refused.
        if (read->full_size != read->bytes.size() || read->full_size != *size) {
            return with_path(path, text_error(ErrorKind::UnexpectedEof, msg("unexpected end of file")));
        }
        budget -= read->bytes.size();
        record.data = std::move(read->bytes);
        records.push_back(std::move(record));
        ++progress.done;
    }
    // The last chance to cancel before the image is built; the loop checks only at the start of
    // each source.
    if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
    return d64_write_files(image, records, overwrite);
}

// The job is moved into the returned function, which may therefore run after the caller's copy is
// gone.
JobBody job_worker_d64_import(ImportToDiskImageJob job) {
    return [job = std::move(job)](JobProgress& progress) -> JobOutcome {
        if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
        const std::string& target = job.destination;
        if (place_classes(target).kind == LocationKind::FtpDiskImage) {
            // d64_import_check_selection makes the same test, but nothing in the job tells whether
            // it was run.
            if (!is_disk_image_on_ftp(target)) return server_disk_image_read_only(target);
            return import_into_device_image(job, progress);
        }
        if (Status s = place_write_check(target); !s) return with_path(target, s.error());
        // The file stays open from here until the new image is written, and the guard below refers
        // to this handle.
        auto held = platform::HeldFile::open(target);
        if (!held) {
            if (held.error().kind == ErrorKind::PermissionDenied) {
                return with_path(target, d64_image_read_only_error());
            }
            return with_path(target, held.error());
        }
        auto writable = held->writable();
        if (!writable) return with_path(target, writable.error());
        if (!*writable) return with_path(target, d64_image_read_only_error());
        // One byte above the limit is enough to recognise a file that is too large without reading
        // all of it.
        auto bytes = held->read_all(kMaxD64ImageSize + 1);
        if (!bytes) return with_path(target, bytes.error());
        if (bytes->size() > kMaxD64ImageSize)
            return with_path(target, Error(ErrorKind::FileTooLarge, msg("file too large")));

        auto result = d64_import_into_image(job.sources, *bytes, job.overwrite, progress);
        // Passed on without the target's path, because the error may already carry the path of the
        // source that failed.
        if (!result) return std::move(result).take_error();
        // If all sources were skipped the file is left alone, and the summary still reports them.
        if (result->added + result->replaced != 0) {
            // The guard points to `progress` and `held`, so both must outlive the write. It also
            // gets the bytes the new image was made from.
            const D64ReplaceGuard guard{&progress, &*held, *bytes, target};
            if (Status s = safe_write_d64_import(target, result->image, guard); !s) return with_path(target, s.error());
        }
        job_progress_report(progress, true);
        return d64_import_summary(*result);
    };
}

}  // namespace varnwick
