/*
 * Walks local files and folders depth-first and streams them into one new archive. archive_pack
 * lets safe_write open the target, gives the writer its own descriptor and sends each source
 * through PackWalk, where add handles one item and add_folder calls add again for each child. The
 * walk shares the writer, the progress and the result with archive_pack. The writer is finished
 * only after the last item, and an error at any step travels up as a Status and ends the pack.
 */
#include "infra/archive/archive_pack.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_writer.hpp"
#include "infra/fsops/job_texts.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error link_error(std::string_view path) {
    return Error(ErrorKind::Other, msg("Cannot archive a link: {}", to_valid_utf8(path)));
}

FileTime file_time_of(const platform::TimeSpec& t) { return file_time_from_unix(t.sec, t.nsec); }

struct PackWalk {
    ArchiveWriter& writer;
    ArchiveFormat format;
    platform::FileIdentity skip;  // the archive being written
    JobProgress& progress;
    PackResult& result;

    // Success without a write means that the item was left out; an error ends the whole pack. A
    // folder whose name 7z cannot hold takes its content with it, and only the folder's own name
    // is listed.
    Status add(const std::string& path, const std::string& name) {
        if (Status s = job_check_cancel(progress); !s) return s;
        // 7z stores names as UTF-16: bytes of another encoding cannot be kept.
        if (format == ArchiveFormat::SevenZip && !is_valid_utf8(name)) {
            result.unnameable.push_back(name);
            return {};
        }
        auto meta = platform::stat_path(path, platform::Follow::No);
        if (!meta) return std::move(meta).take_error();
        if (meta->is_link()) return link_error(path);
        // Compares file identities, not paths, so the unfinished archive is recognised when a
        // source folder contains it.
        if (platform::identity_of(*meta) == skip) return {};
        if (meta->is_dir()) return add_folder(path, name, *meta);
        if (!meta->is_regular()) {
            ++result.special_skipped;
            return {};
        }
        progress.current_item = job_item_name(path);
        job_progress_report(progress, false);
        auto file = platform::open_regular_for_read(path, platform::identity_of(*meta));
        if (!file) return std::move(file).take_error();
        // The callback works both ways: byte counts go into the progress, and its Status carries a
        // cancel back to the writer in the middle of a file.
        return writer.add_file(name, file->get(), file_time_of(meta->modified), [this](std::uint64_t bytes) {
            progress.done += bytes;
            job_progress_report(progress, false);
            return job_check_cancel(progress);
        });
    }

    Status add_folder(const std::string& path, const std::string& name, const platform::FileMetadata& meta) {
        if (Status s = writer.add_folder(name, file_time_of(meta.modified)); !s) return s;
        auto listed = platform::list_dir(path, [this] { return progress.cancel.is_cancelled(); });
        if (!listed) return std::move(listed).take_error();
        // Only the names are kept, since add looks at each child's metadata afresh.
        std::vector<std::string> names;
        names.reserve(listed->size());
        for (auto& e : *listed) names.push_back(std::move(e.name));
        // Byte order of the names: "B" before "a".
        std::sort(names.begin(), names.end());
        for (const std::string& child : names) {
            // The name's own bytes: the writer stores them as its format allows.
            if (Status s = add(platform::join_path(path, child), fmt::format("{}/{}", name, child)); !s) return s;
        }
        return {};
    }
};

}  // namespace

Result<PackResult> archive_pack(const std::string& target, ArchiveFormat format,
                                const std::vector<std::string>& sources, JobProgress& progress) {
    PackResult result;
    platform::SafeWriteOptions options;
    options.replace_allowed = false;
    options.create_folder = false;
    options.flush = true;
    options.new_file_mode = 0666;
    Status written = platform::safe_write(target, options, [&](int fd) -> Status {
        auto own = platform::stat_fd(fd);
        if (!own) return std::move(own).take_error();
        // The writer takes ownership of its descriptor, so it gets a duplicate and `fd` stays with
        // safe_write.
        auto output = platform::duplicate_fd(fd);
        if (!output) return std::move(output).take_error();
        auto writer = ArchiveWriter::for_new_archive(std::move(*output), format);
        if (!writer) return std::move(writer).take_error();
        PackWalk walk{*writer, format, platform::identity_of(*own), progress, result};
        for (const std::string& source : sources) {
            auto meta = platform::stat_path(source, platform::Follow::No);
            if (!meta) return std::move(meta).take_error();
            // Must come before real_path, which would resolve the link and hide it from the check
            // in add.
            if (meta->is_link()) return link_error(source);
            auto canonical = platform::real_path(source);
            if (!canonical) return std::move(canonical).take_error();
            if (Status s = walk.add(*canonical, job_item_name(source)); !s) return s;
        }
        if (Status s = writer->finish(); !s) return s;
        // A cancel that arrives while the writer finishes still turns the write into a failure.
        return job_check_cancel(progress);
    });
    if (!written) return std::move(written).take_error();
    return result;
}

}  // namespace varnwick
