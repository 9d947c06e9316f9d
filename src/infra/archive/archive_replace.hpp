#pragma once
// Writing changed content back into one file member of an archive: the
// archive is rewritten without the old member and the new content appended
// under the same name. A save is refused when the member no longer holds the
// content the user started from, judged by its SHA-256 digest.
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"

namespace varnwick {

// "Saved changes to {}". `expected_sha256` is the member's digest as the
// caller last knew it (lower-case hex); `content` an open file at its start.
Result<Message> archive_replace_member(const std::string& member, std::string_view expected_sha256, int content,
                                           OptFileTime modified, const CancelFlag& cancel);

// The save of a copy edited in another program: the copy is taken into a
// private file first and must still hold `copy_sha256` ("The temporary copy
// changed again before saving"); what was hashed is what is stored.
Result<Message> archive_save_edited_member(const std::string& member, const std::string& edited_copy,
                                               std::string_view member_sha256, std::string_view copy_sha256,
                                               const CancelFlag& cancel);

// The built-in editor's save: `loaded` is the member's content as loaded.
Result<Message> archive_save_member_bytes(const std::string& member, std::string_view loaded, std::string_view text,
                                              const CancelFlag& cancel);

}  // namespace varnwick
