/*
 * Edits an archive by writing a changed copy: a rule decides for each old entry whether it is
 * kept, dropped or renamed, and optional hooks run before the copy and after it. archive_rewrite
 * takes the process-wide lock, holds the container and picks the way. A 7z edit that appends
 * nothing tries a raw copy first; other edits go through an ArchiveWriter, fed by a directory walk
 * for ZIP and by the system library's reader for other formats. MemberPathParser turns stored
 * names into component lists that rules can compare.
 */
#include "infra/archive/archive_rewrite.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "core/worker.hpp"
#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/sevenz_raw_edit.hpp"
#include "infra/archive/sysarchive.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/container_replace.hpp"
#include "platform/fd_io.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kBlock = 65536;

// One lock serves all archives, so edits of different archives wait for each other too. `poisoned`
// is read and set under the mutex, and nothing here clears it: once set, later edits are refused.
struct UpdateLock {
    std::mutex mutex;
    bool poisoned = false;
};
UpdateLock& update_lock() {
    static UpdateLock lock;
    return lock;
}

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

// Built at compile time. Bytes outside 0x20 to 0x7E stay false, which sends names with control or
// non-ASCII bytes to check_file_name.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c <= 0x7E; ++c) plain[c] = !is_forbidden_name_character(static_cast<char32_t>(c));
    return plain;
}();

// check_file_name finds nothing wrong with the plain names most archives
// hold, told apart here without decoding them a character at a time:
// printable ASCII without the characters no name may hold, no dot or space
// at the end, and a stem too long for a reserved device name (those stems,
// trailing spaces cut, have at most 7 bytes). Other names go to
// check_file_name.
bool plainly_safe_name(std::string_view name) {
    // False does not mean unsafe, only that check_file_name has to decide.
    if (name.empty() || name.size() > 255) return false;
    for (const char c : name) {
        if (!kPlainNameBytes[static_cast<unsigned char>(c)]) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    // Without a dot, find gives npos and min makes the whole name the stem. "document.txt" has a
    // stem of 8 bytes and passes; "readme.txt" has 6 and goes to the full check, harmless as it
    // is.
    std::size_t stem_end = std::min(name.find('.'), name.size());
    while (stem_end > 0 && name[stem_end - 1] == ' ') --stem_end;
    return stem_end > 7;
}

bool unsafe_name(std::string_view part) { return !plainly_safe_name(part) && check_file_name(part).has_value(); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Reads each entry decoded and has the writer pack it again. The entry object that was read is
// also the one written, so header fields the rule does not touch go along.
Status copy_entries(const EditableArchive& target, SystemArchiveWriter& writer, const EntryRule& rule,
                    const CancelFlag& cancel) {
    auto reader = SystemArchiveReader::open(target.container);
    if (!reader) return std::move(reader).take_error();
    std::vector<std::uint8_t> block(kBlock);
    MemberPathParser paths;
    for (;;) {
        if (cancel.is_cancelled()) return cancelled_error();
        auto next = reader->next_raw_entry();
        if (!next) return std::move(next).take_error();
        struct archive_entry* entry = *next;
        // A null entry is the regular end of the archive.
        if (!entry) return {};
        // Tested before the rule, so an encrypted entry stops the edit even if it would have been
        // dropped.
        if (archive_entry_is_encrypted(entry)) return other(msg("Cannot update encrypted archives"));
        const char* name = archive_entry_pathname_utf8(entry);
        // Where the locale cannot convert, the stored bytes stand when they
        // are UTF-8 already.
        if (!name) name = archive_entry_pathname(entry);
        // An entry the rule cannot judge by name fails the edit; it is not passed over, which
        // would lose or keep it unnoticed.
        if (!name || !is_valid_utf8(name)) return other(msg("Unreadable archive member name"));
        const bool is_dir = archive_entry_filetype(entry) == AE_IFDIR;
        auto decision = rule(RuleEntry{paths.parse(name), name, is_dir});
        if (!decision) return std::move(decision).take_error();
        // The dropped entry's data is left unread; the loop goes on to the next header.
        if (decision->action == EntryDecision::Action::Drop) continue;
        // The libarchive call returns 0 when it fails, unlike most of that library's functions.
        if (decision->action == EntryDecision::Action::Rename &&
            archive_entry_update_pathname_utf8(entry, decision->new_name.c_str()) == 0) {
            return other(msg("Cannot encode archive member name"));
        }
        if (Status s = writer.write_header(entry); !s) return s;
        // A read of 0 bytes ends the entry, so folders and empty files leave in the first round.
        for (;;) {
            if (cancel.is_cancelled()) return cancelled_error();
            auto got = reader->read_data(block);
            if (!got) return std::move(got).take_error();
            if (*got == 0) break;
            if (Status s = writer.write_data(std::span(block.data(), *got)); !s) return s;
        }
    }
}

// ZIP: every entry of the old directory, copied as it is stored or dropped;
// only entries the rule renames get a new header. The directory is walked,
// not kept: a record per entry of a large archive would cost more than the
// copy itself. The writer reads kept records from `file` again at its end.
Status copy_zip_entries(const platform::RandomReadFile& file, ZipWriter& writer, const EntryRule& rule,
                        const CancelFlag& cancel) {
    const auto check_cancel = [&cancel]() -> Status {
        if (cancel.is_cancelled()) return cancelled_error();
        return {};
    };
    bool reserved = false;
    std::uint64_t announced = 0;
    MemberPathParser paths;
    Status walked = zip_walk_directory(
        file, &cancel,
        [&](const ZipEntry& entry) -> Status {
            if (!reserved) {
                // Waits for the first entry, when the walk has set `announced`. The count is
                // capped at 1,048,576 so that a wrong one cannot claim unbounded memory: 300
                // reserves 316 records, 5,000,000 reserves 1,048,592.
                writer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(announced, 1u << 20)) + 16);
                reserved = true;
            }
            if (entry.encrypted) return other(msg("Cannot update encrypted archives"));
            auto decision = rule(RuleEntry{paths.parse(entry.name), entry.name, entry.is_dir});
            if (!decision) return std::move(decision).take_error();
            if (decision->action == EntryDecision::Action::Drop) return {};
            const bool rename = decision->action == EntryDecision::Action::Rename;
            // A null name tells the writer that the entry keeps its own.
            return writer.copy_entry(file, entry, rename ? &decision->new_name : nullptr, check_cancel);
        },
        &announced);
    if (!walked && walked.error().is_cancelled()) return cancelled_error();
    return walked;
}

// The old archive's entries through a writer of its format.
Status rewrite_through_writer(const EditableArchive& target, const RewriteSteps& steps, int fd,
                              const CancelFlag& cancel) {
    // The writer takes ownership of the duplicate; the caller keeps `fd`.
    auto output = platform::duplicate_fd(fd);
    if (!output) return std::move(output).take_error();
    auto writer = ArchiveWriter::for_rewrite(std::move(*output), target.format);
    if (!writer) return std::move(writer).take_error();
    if (steps.before_copy) {
        if (Status s = steps.before_copy(); !s) return s;
    }
    // Declared outside the branch because the ZIP writer still reads from this file in finish()
    // below.
    std::optional<platform::RandomReadFile> zip_file;
    if (writer->zip()) {
        auto file = platform::RandomReadFile::open(target.container);
        if (!file) return std::move(file).take_error();
        zip_file.emplace(std::move(*file));
    }
    const Status copied = zip_file ? copy_zip_entries(*zip_file, *writer->zip(), steps.rule, cancel)
                                   : copy_entries(target, *writer->system(), steps.rule, cancel);
    if (!copied) return copied;
    if (steps.complete) {
        if (Status s = steps.complete(*writer); !s) return s;
    }
    // Comes after every entry has passed the rule and before finish(), so it can judge what the
    // rule has gathered and still fail the edit.
    if (steps.check) {
        if (Status s = steps.check(); !s) return s;
    }
    return writer->finish();
}

// Every entry's data decoded and its CRC checked by the system library: an
// edit that copies packed data as stored must still refuse a damaged archive.
Status check_all_data(const std::string& container, const CancelFlag& cancel) {
    // The decoded blocks are thrown away; reading them to the end is what brings errors to light.
    auto reader = SystemArchiveReader::open(container);
    if (!reader) return std::move(reader).take_error();
    std::vector<std::uint8_t> block(kBlock);
    for (;;) {
        if (cancel.is_cancelled()) return cancelled_error();
        auto next = reader->next_raw_entry();
        if (!next) return std::move(next).take_error();
        if (!*next) return {};
        for (;;) {
            if (cancel.is_cancelled()) return cancelled_error();
            auto got = reader->read_data(block);
            if (!got) return std::move(got).take_error();
            if (*got == 0) break;
        }
    }
}

// 7z: the edit by raw copy when the rule allows it; false when the system
// library must decode and pack the archive again.
Result<bool> raw_sevenz_edit(const EditableArchive& target, const RewriteSteps& steps, int output,
                             const CancelFlag& cancel) {
    auto file = platform::RandomReadFile::open(target.container);
    if (!file) return std::move(file).take_error();
    auto plan = sevenz_plan_raw_edit(*file, steps.rule);
    if (!plan) return std::move(plan).take_error();
    // No plan is not an error. Nothing has gone to `output` yet, so the caller can still start
    // afresh with the writer. The rule may then be asked about the same entries again and must
    // give the same answers.
    if (!*plan) return false;
    if (steps.check) {
        if (Status s = steps.check(); !s) return std::move(s).take_error();
    }
    // The check decodes while the copy writes: the edit takes the longer of
    // the two, not their sum. A failed check fails the edit either way.
    Status checked;
    // Works on this function's locals by reference and may run on another thread, so `checked` is
    // read only after the join.
    const auto check = [&] {
        checked = run_guarded([&]() -> Status {
            try {
                return check_all_data(target.container, cancel);
            } catch (const std::bad_alloc&) {
                // Running out of memory becomes an ordinary error, which reaches the caller
                // through `checked`.
                return Error(ErrorKind::OutOfMemory, msg("out of memory"));
            }
        });
    };
    auto checker = spawn_worker("archive-check", kDefaultWorkerStack, check);
    // A failed copy does not return at once: the checker still uses the locals here and has to be
    // joined first.
    Status written = sevenz_write_raw_edit(*file, **plan, output, cancel);
    // Without a thread of its own the check runs after the copy.
    if (checker)
        checker->join();
    else
        check();
    // The check's error goes first, so a damaged archive is reported as such even when the copy
    // failed too.
    if (!checked) return std::move(checked).take_error();
    if (!written) return std::move(written).take_error();
    return true;
}

}  // namespace

// Splits at "\" only and drops empty parts: "a\\b\" gives "a" and "b". "." and ".." are kept,
// which is why archive_check_selection tests for them.
MemberPath member_path_of(std::string_view inner) {
    MemberPath out;
    std::size_t start = 0;
    while (start < inner.size()) {
        std::size_t end = inner.find('\\', start);
        if (end == std::string_view::npos) end = inner.size();
        if (end > start) out.emplace_back(inner.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Remembers the last folder, as neighbouring entries often share one: after "a/b/x.txt", the name
// "a/b/y.txt" replaces only the last component. The reference returned points to the parser's own
// storage and holds its value only until the next call.
const std::optional<MemberPath>& MemberPathParser::parse(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return none_;
    // The folder part ends at the last separator before the name's last
    // byte: "a/b/" is the folder "b" in "a/".
    std::size_t folder_size = name.size() - 1;
    while (folder_size > 0 && !is_separator(name[folder_size - 1])) --folder_size;
    const std::string_view folder = name.substr(0, folder_size);
    MemberPath& path = *path_;
    // have_folder_ tells a remembered empty folder text, from a name without a folder, from the
    // state before the first call.
    if (!have_folder_ || folder != folder_) {
        folder_.assign(folder);
        have_folder_ = true;
        folder_safe_ = true;
        path.clear();
        std::size_t start = 0;
        while (start < folder.size()) {
            std::size_t end = folder.find_first_of("/\\", start);
            if (end == std::string_view::npos) end = folder.size();
            const std::string_view part = folder.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (unsafe_name(part)) {
                // The verdict is remembered with the folder, so its other names are refused
                // without another check. The half-filled path is not handed out while folder_safe_
                // is false.
                folder_safe_ = false;
                break;
            }
            path.emplace_back(part);
        }
        // From here on the path holds either these components alone or these and one leaf.
        folder_parts_ = path.size();
    }
    if (!folder_safe_) return none_;
    std::string_view leaf = name.substr(folder.size());
    if (!leaf.empty() && (leaf.back() == '/' || leaf.back() == '\\')) leaf.remove_suffix(1);
    // The name stands for the folder itself: "a/." gives "a", once a leaf left by an earlier name
    // is removed. "./" has no folder part and gives nothing.
    if (leaf.empty() || leaf == ".") {
        if (path.size() > folder_parts_) path.pop_back();
        return folder_parts_ == 0 ? none_ : path_;
    }
    if (unsafe_name(leaf)) return none_;
    // An existing leaf string is overwritten in place, which spares building a new one for each
    // entry of a folder.
    if (path.size() == folder_parts_) path.emplace_back();
    path.back().assign(leaf);
    return path_;
}

// Compares whole components, so "a", "bc" is not under "a", "b". The size test must come first, as
// std::equal reads as many parts of `path` as `base` has. Every path is under an empty base.
bool member_path_at_or_under(const MemberPath& path, const MemberPath& base) {
    return path.size() >= base.size() && std::equal(base.begin(), base.end(), path.begin());
}

// Joins with "/" as the archives are written, and the final "/" marks a folder: "a", "b" gives
// "a/b/".
std::string member_entry_name(const MemberPath& path, bool folder) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out.push_back('/');
        out += part;
    }
    if (folder) out.push_back('/');
    return out;
}

// The way back from member_path_of, joined with "\" as inner paths are.
std::string member_path_text(const MemberPath& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out.push_back('\\');
        out += part;
    }
    return out;
}

FileTime archive_time_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Splits the count into whole seconds and the rest: 1,500,000,000,250,000,000 ns gives
    // 1,500,000,000 s and 250,000,000 ns.
    return file_time_from_unix(ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000));
}

Error archive_unavailable_error() { return other(msg("Archive unavailable")); }

Error archive_name_exists_error(std::string_view name) {
    return other(msg("An archive item named {} already exists", name));
}

// A path to the archive itself gives an empty `inner`; callers that need a member must test for
// that.
std::optional<EditableArchive> archive_edit_target(std::string_view path) {
    auto target = archive_editable_target(path);
    if (!target) return std::nullopt;
    return EditableArchive{target->first.container, member_path_of(target->first.member), target->second};
}

Status archive_rewrite(const EditableArchive& target, const RewriteSteps& steps, const CancelFlag& cancel) {
    UpdateLock& lock = update_lock();
    // Held until the rewrite is over, hooks included. The mutex is not recursive, so a hook must
    // not call archive_rewrite.
    std::lock_guard guard(lock.mutex);
    if (lock.poisoned) return other(msg("Archive update interrupted"));
    try {
        auto held = archive_hold_for_update(target.container, cancel);
        if (!held) return std::move(held).take_error();
        return safe_write_archive_edit(*held, [&](int fd) -> Status {
            // The raw copy has no ArchiveWriter to give to `complete`, so only edits that append
            // nothing can take it.
            if (target.format == ArchiveFormat::SevenZip && !steps.complete) {
                if (steps.before_copy) {
                    if (Status s = steps.before_copy(); !s) return s;
                }
                auto raw = raw_sevenz_edit(target, steps, fd, cancel);
                if (!raw) return std::move(raw).take_error();
                if (*raw) return {};
                RewriteSteps rest = steps;
                // before_copy has already run above and must not run twice. `check` stays, since a
                // raw edit without a plan returns before reaching it.
                rest.before_copy = nullptr;
                return rewrite_through_writer(target, rest, fd, cancel);
            }
            return rewrite_through_writer(target, steps, fd, cancel);
        });
    } catch (...) {
        // Only an exception poisons the lock; an error returned as a Status leaves later edits
        // possible.
        lock.poisoned = true;
        throw;
    }
}

// Turns selected paths into a set of member paths, so duplicates collapse into one. A single path
// that is outside `archive` or names no member refuses the whole selection.
Result<MemberSet> archive_check_selection(const std::string& archive, const std::vector<std::string>& selected) {
    MemberSet set;
    for (const std::string& path : selected) {
        auto split = archive_split_path(path);
        if (!split || !paths_equal(split->container, archive)) return other(msg("prefix not found"));
        MemberPath member = member_path_of(split->member);
        if (member.empty()) return other(msg("Select files or folders inside the archive"));
        for (const auto& part : member) {
            if (part == "." || part == "..") return other(msg("Select files or folders inside the archive"));
        }
        set.insert(std::move(member));
    }
    const Error wrong_archive = other(msg("Select items in an existing ZIP, 7z, or tar.gz archive"));
    if (set.empty()) return wrong_archive;
    auto target = archive_editable_target(archive);
    // The archive must itself be the editable container, not a path to something inside one.
    if (!target || !paths_equal(target->first.container, archive) || !target->first.member.empty()) {
        return wrong_archive;
    }
    return set;
}

}  // namespace varnwick
