#pragma once
// Copying local files and folders into a folder of an existing archive: the
// sources are walked first into a sorted list, then the archive is rewritten
// once with the old entries carried over (files the add overwrites dropped)
// and the new entries appended in the order of their member paths.
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "domain/result.hpp"

namespace varnwick {

// "Copied {} file(s) into archive, skipped {}". Existing files stay and are
// counted as skipped unless `overwrite`. Links, FIFOs, devices and sockets
// among the sources fail the add before the archive is touched.
Result<Message> archive_add_items(const std::vector<std::string>& sources, const std::string& destination,
                                      bool overwrite, JobProgress& progress);

}  // namespace varnwick
