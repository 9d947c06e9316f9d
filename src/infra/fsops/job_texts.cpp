/*
 * Builds the errors and messages of file jobs from message templates and their arguments. The
 * functions that take an existing error add an item name or a count to its text and keep its kind,
 * but let a cancellation pass without either.
 */
#include "infra/fsops/job_texts.hpp"

#include <fmt/format.h>

#include "core/job.hpp"
#include "domain/message.hpp"
#include "domain/texts.hpp"

namespace varnwick {
std::string job_item_name(std::string_view path) { return path_display_name(path); }

Error job_error_text(const Error& error, std::string_view path) {
    if (error.is_cancelled()) return cancelled_error();
    Error out(error.kind, msg("{}: {}", job_item_name(path), error.message));
    // The constructor gets the kind and the text alone, so the system's error number is carried
    // over separately; without this line the wrapped error would lose it.
    out.os_code = error.os_code;
    return out;
}

Message job_summary_text(Message done, std::uint64_t n, std::uint64_t skipped) {
    Message out = msg("{}: {}", std::move(done), item_count_message(n));
    // With skipped at 0 the text ends after the item count; with 2 it goes on with ", existing
    // skipped: 2".
    if (skipped > 0) out += msg(", existing skipped: {}", skipped);
    return out;
}

Message job_summary_text(Message done, std::uint64_t n, std::uint64_t skipped, std::uint64_t links_skipped) {
    // Builds on the shorter form, so links come last: skipped 2 and links_skipped 1 add ",
    // existing skipped: 2, links skipped: 1".
    Message out = job_summary_text(std::move(done), n, skipped);
    if (links_skipped > 0) out += msg(", links skipped: {}", links_skipped);
    return out;
}

Error job_failure_after_files(const Error& failure, std::uint64_t files_done) {
    // A count of 0 is still reported here, whereas job_failure_after_moved then returns the
    // failure unchanged.
    if (failure.is_cancelled()) return failure;
    return Error(failure.kind, msg("{}. Files copied before the failure: {}", failure.message, files_done));
}

Error job_failure_after_moved(const Error& failure, std::uint64_t items_done) {
    if (failure.is_cancelled() || items_done == 0) return failure;
    return Error(failure.kind, msg("{}. Items moved before the failure: {}", failure.message, items_done));
}

Error copy_into_itself_error(std::string_view path) {
    return Error(ErrorKind::InvalidInput, msg("Cannot copy “{}” into itself", job_item_name(path)));
}

Error move_into_itself_error(std::string_view path) {
    return Error(ErrorKind::InvalidInput, msg("Cannot move “{}” into itself", job_item_name(path)));
}

Error file_over_folder_error(std::string_view target) {
    return Error(ErrorKind::IsADirectory, msg("Cannot replace the folder “{}” with a file", job_item_name(target)));
}

Error folder_over_file_error(std::string_view target) {
    return Error(ErrorKind::NotADirectory, msg("Cannot replace the file “{}” with a folder", job_item_name(target)));
}

Error folder_replaced_error() {
    return Error(ErrorKind::Other, msg("a folder was replaced while the operation ran"));
}

}  // namespace varnwick
