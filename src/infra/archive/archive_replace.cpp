/*
 * Swaps the content of one archive member for new bytes, guarded by SHA-256 digests. Both save
 * functions put the new content into an anonymous temporary file and pass it to
 * archive_replace_member, which gives archive_rewrite three hooks: the first compares the member's
 * present digest, the second drops the old entry, the third appends the new one. The last two
 * share a count, so the rewrite succeeds only when exactly one entry matched.
 */
#include "infra/archive/archive_replace.hpp"

#include <fmt/format.h>

#include <vector>

#include "domain/message.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/content_hash.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

using Action = EntryDecision::Action;

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

// Rewinds before and after, so the digest covers the whole file and the same descriptor can then
// be stored from its start.
Result<std::string> digest_of(int fd, const CancelFlag& cancel) {
    if (Status s = platform::rewind_file(fd); !s) return std::move(s).take_error();
    auto digest = sha256_hex_of_reader(
        [fd](std::span<std::byte> buffer) {
            return platform::read_some(fd, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        },
        cancel);
    if (Status s = platform::rewind_file(fd); !s) return std::move(s).take_error();
    return digest;
}

}  // namespace

Result<Message> archive_replace_member(const std::string& member, std::string_view expected_sha256, int content,
                                           OptFileTime modified, const CancelFlag& cancel) {
    auto target = archive_edit_target(member);
    if (!target || target->inner.empty()) return archive_unavailable_error();
    const MemberPath& inner = target->inner;
    std::size_t dropped = 0;
    RewriteSteps steps;
    // archive_rewrite calls this while it holds the archive for update, so the digest is compared
    // at the time of the edit, not when the save was asked for.
    steps.before_copy = [&]() -> Status {
        auto now = archive_member_sha256(target->container, member_path_text(inner), cancel);
        if (!now) return std::move(now).take_error();
        if (*now != expected_sha256)
            return other(msg("The archived file has changed since you opened it."));
        return {};
    };
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        // Entries whose stored name gives no path cannot match and are kept as they are.
        if (!e.path || *e.path != inner) return EntryDecision{};
        // With two entries of the same path, the first is dropped and the second fails the
        // rewrite, since it is unclear which one was opened.
        if (e.is_dir || dropped > 0) return other(msg("Ambiguous archive member"));
        ++dropped;
        return EntryDecision{Action::Drop, {}};
    };
    steps.complete = [&](ArchiveWriter& writer) -> Status {
        // Without this, a member deleted in the meantime would come back as a new entry.
        if (dropped != 1) return other(msg("Archive member no longer exists"));
        return writer.add_file(member_entry_name(inner, false), content, modified, [&](std::uint64_t) -> Status {
            if (cancel.is_cancelled()) return cancelled_error();
            return {};
        });
    };
    // Because `complete` is set, a 7z archive goes through the writer here and not through the raw
    // copy.
    if (Status s = archive_rewrite(*target, steps, cancel); !s) return std::move(s).take_error();
    return msg("Saved changes to {}", member);
}

Result<Message> archive_save_edited_member(const std::string& member, const std::string& edited_copy,
                                               std::string_view member_sha256, std::string_view copy_sha256,
                                               const CancelFlag& cancel) {
    // A link is not followed, so it fails the test for a regular file below.
    auto meta = platform::stat_path(edited_copy, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    if (!meta->is_regular()) return other(msg("Expected a regular edited file"));
    auto source = platform::open_regular_for_read(edited_copy, platform::identity_of(*meta));
    if (!source) return std::move(source).take_error();
    auto copy = platform::anonymous_temp_file();
    if (!copy) return std::move(copy).take_error();
    std::vector<std::uint8_t> block(65536);
    for (;;) {
        if (cancel.is_cancelled()) return cancelled_error();
        auto got = platform::read_some(source->get(), block);
        if (!got) return std::move(got).take_error();
        if (*got == 0) break;
        const std::string_view piece(reinterpret_cast<const char*>(block.data()), *got);
        if (Status s = platform::write_all(copy->get(), piece); !s) return std::move(s).take_error();
    }
    auto digest = digest_of(copy->get(), cancel);
    if (!digest) return std::move(digest).take_error();
    // Checked on the private copy, so a later change to the edited file cannot reach the archive.
    if (*digest != copy_sha256) return other(msg("The temporary copy changed again before saving"));
    return archive_replace_member(member, member_sha256, copy->get(),
                                  file_time_from_unix(meta->modified.sec, meta->modified.nsec), cancel);
}

Result<Message> archive_save_member_bytes(const std::string& member, std::string_view loaded, std::string_view text,
                                              const CancelFlag& cancel) {
    // The digest of the loaded bytes stands for the member as the editor last saw it; it fails the
    // comparison if the archive has changed since.
    auto expected = sha256_hex_of_slice(loaded, cancel);
    if (!expected) return std::move(expected).take_error();
    auto content = platform::anonymous_temp_file();
    if (!content) return std::move(content).take_error();
    if (Status s = platform::write_all(content->get(), text); !s) return std::move(s).take_error();
    // Writing left the position at the end, and archive_replace_member expects it at the start.
    if (Status s = platform::rewind_file(content->get()); !s) return std::move(s).take_error();
    return archive_replace_member(member, *expected, content->get(), archive_time_now(), cancel);
}

}  // namespace varnwick
