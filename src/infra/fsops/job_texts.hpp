#pragma once
// The texts of local file jobs: item names, item errors and summaries, as
// messages the interface words when it shows them.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/error.hpp"
#include "domain/message.hpp"

namespace varnwick {

// The path's last component, or the whole path when it has none.
std::string job_item_name(std::string_view path);
// "Cancelled" alone for a cancellation, else "{item}: {error detail}". The
// error keeps its kind so that the queue can tell the two apart.
Error job_error_text(const Error& error, std::string_view path);
// "{done}: {count}" plus ", existing skipped: {n}" when something was skipped.
Message job_summary_text(Message done, std::uint64_t n, std::uint64_t skipped);
// The same, plus ", links skipped: {n}" for links a transfer did not follow.
Message job_summary_text(Message done, std::uint64_t n, std::uint64_t skipped, std::uint64_t links_skipped);
// A copy of several files that failed: the failure, then how many files were
// copied whole before it.
Error job_failure_after_files(const Error& failure, std::uint64_t files_done);
// "{failure}. Items moved before the failure: {n}" when items were moved
// (their sources are gone), else the failure as it is.
Error job_failure_after_moved(const Error& failure, std::uint64_t items_done);

// "Cannot copy “{}” into itself" / "Cannot move “{}” into itself".
Error copy_into_itself_error(std::string_view path);
Error move_into_itself_error(std::string_view path);
// A file may not replace a folder, nor a folder a file.
Error file_over_folder_error(std::string_view target);
Error folder_over_file_error(std::string_view target);
// A folder was swapped for another between being looked at and being opened.
Error folder_replaced_error();

}  // namespace varnwick
