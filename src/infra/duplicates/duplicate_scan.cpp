/*
 * Finds photos and videos with the same contents below one root and picks the copy to keep by
 * default. A scan checks the request, walks the tree with an explicit stack while sorting files
 * into size lists, settles hard links, has files of a shared size read by parallel workers, and
 * groups them by size and digest. The walk's state sits in one struct whose references point at
 * the result, progress and reporter of the running scan. Hard links must be settled before the
 * size lists are emptied into the candidate array, because the stored list positions hold only
 * until then.
 */
#include "infra/duplicates/duplicate_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <unordered_map>

#include "domain/file_name_check.hpp"
#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/content_hash.hpp"
#include "infra/duplicates/local_media_path.hpp"
#include "infra/duplicates/move_journal.hpp"
#include "infra/duplicates/parallel_files.hpp"
#include "infra/duplicates/same_content.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;
// Gap between two unforced reports; a walk can pass a great many names in that time, and the sink
// would otherwise be called for each of them.
constexpr auto kReportEvery = std::chrono::milliseconds(150);

// The path is repaired to valid UTF-8, so the line is for reading and not for opening the file
// again.
Message failure_line(std::string_view path, const Error& e) {
    return msg("{}: {}", to_valid_utf8(path), e.message);
}

// Throttles progress calls. The sink is held by reference and must outlive the reporter; next_
// starts at the time of construction, so the first unforced report goes out at once.
class Reporter {
public:
    explicit Reporter(const ScanProgressSink& sink) : sink_(sink), next_(Clock::now()) {}
    // The path is stored only when a report goes out, so current_path is the last one shown, not
    // the last one visited. A forced report also pushes the next regular one back by the full gap.
    void report(ScanProgress& p, std::string_view path, bool force) {
        if (!sink_) return;
        const auto now = Clock::now();
        if (!force && now < next_) return;
        p.current_path = std::string(path);
        sink_(p);
        next_ = now + kReportEvery;
    }

private:
    const ScanProgressSink& sink_;
    Clock::time_point next_;
};

// Goes by the extension alone; the contents play no part in the choice.
bool wanted(std::string_view name, const DuplicateScanRequest& r) {
    return (r.photos && has_extension_in(name, kPhotoExtensions)) ||
           (r.videos && has_extension_in(name, kVideoExtensions));
}

// Lower-cased path text first, then the paths themselves by component.
bool copy_order(const MediaFile& a, const MediaFile& b) {
    // Two names may lower to the same text, such as IMG.jpg and img.jpg in one folder. The
    // unchanged components then decide, and IMG.jpg comes first because 'I' sorts below 'i';
    // without that step their order would be left to the sort.
    const std::string la = full_lower(to_valid_utf8(a.path));
    const std::string lb = full_lower(to_valid_utf8(b.path));
    if (la != lb) return la < lb;
    const ParsedPath pa = parse_path(a.path);
    const ParsedPath pb = parse_path(b.path);
    return std::lexicographical_compare(pa.components.begin(), pa.components.end(), pb.components.begin(),
                                        pb.components.end(),
                                        [](const auto& x, const auto& y) { return x.text < y.text; });
}

// Letters, marks, decimal digits and connectors such as the underscore continue a word; a space,
// hyphen or bracket ends it. So "copy_2" does not hold the word "copy", but "copy-2" does.
bool word_char(char32_t cp) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(cp)));
    return u_isalpha(static_cast<UChar32>(cp)) || type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION;
}

// Cuts at the last dot: "a.b.jpg" gives "a.b". A name without a dot, or with its only dot in
// front, is its own stem.
std::string_view file_stem(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Shared by the walk_folder calls of one scan. The reference members belong to
// duplicates_run_scan; by_size is an ordered map so that the candidates come out by ascending
// size.
struct Walk {
    const DuplicateScanRequest& request;
    const CancelFlag& cancel;
    Reporter& reporter;
    ScanProgress& progress;
    DuplicateScanResult& result;
    std::map<std::uint64_t, std::vector<MediaFile>> by_size;
    // Every name of each kept file, and where the file sits in its size list.
    struct Names {
        std::vector<std::string> paths;
        std::uint64_t size = 0;
        std::size_t index = 0;
    };
    // Device and inode together identify a file whatever names it has.
    std::map<std::pair<std::uint64_t, std::uint64_t>, Names> names_of_file;
    std::uint64_t root_dev = 0;
};

// Lists one folder: its kept files go into the size lists, its subfolders on
// the stack. A failure of the root ends the scan; of any other folder, it is
// noted and the walk goes on.
Status walk_folder(Walk& w, const std::string& folder, bool is_root, std::vector<std::string>& stack) {
    // For a subfolder the empty Status tells the caller's loop to go on with the next folder on
    // the stack.
    auto fail = [&](Error e) -> Status {
        if (is_root) return e;
        w.result.skipped.push_back(failure_line(folder, e));
        return {};
    };
    // Checked when the folder is taken up, not when it was pushed, since a link may have replaced
    // it in between.
    if (auto s = check_local_media_path(folder); !s) return fail(std::move(s).take_error());
    auto reader = platform::DirReader::open(folder);
    if (!reader) return fail(reader.error());
    // Marks where this folder's own subfolders begin, so that archives can be taken off the stack
    // later without touching folders pushed by earlier calls.
    const std::size_t stack_before = stack.size();
    bool journal_seen = false;
    platform::DirReader::Item item;
    for (;;) {
        if (w.cancel.is_cancelled()) return scan_canceled_error();
        auto more = reader->next(item);
        // An error in the middle of a listing is only noted, even for the root, and the entries
        // read so far are kept.
        if (!more) {
            w.result.skipped.push_back(failure_line(folder, more.error()));
            break;
        }
        if (!*more) break;
        const std::string name(item.name);
        // The journal is remembered and not entered. Archive folders may be listed before it, so
        // its names are applied after the loop.
        if (ascii_equal_ignore_case(name, kJournalFolderName)) {
            journal_seen = true;
            continue;
        }
        const std::string path = path_join(folder, name);
        w.reporter.report(w.progress, path, false);
        // The type from the listing spares a stat for links and unwanted files. Where the file
        // system gives no type, the entry goes on to the stat.
        if (item.type == DT_LNK) continue;
        const bool maybe_dir = item.type == DT_DIR || item.type == platform::kDirTypeUnknown;
        if (!maybe_dir && !wanted(name, w.request)) continue;
        // Read relative to the open folder and without following a link, so the answer is about
        // the entry just listed even if the folder is renamed meanwhile.
        auto meta = platform::stat_at(reader->fd(), name.c_str(), platform::Follow::No);
        if (!meta) {
            w.result.skipped.push_back(failure_line(folder, meta.error()));
            continue;
        }
        if (meta->is_link()) continue;
        if (meta->is_dir()) {
            if (is_duplicates_reserved_name(name)) continue;
            // The requested archive name counts only directly below the root; deeper archives are
            // known from the journals beside them.
            if (is_root && names_equal_ignore_case(name, w.request.archive_name)) continue;
            // Another file system below the root (a drive, a network mount,
            // a bind mount) is not part of this tree.
            if (meta->dev != w.root_dev || meta->is_mount_root()) {
                w.result.skipped.push_back(
                    msg("{}: {}", to_valid_utf8(path), msg("Another mounted file system, not scanned")));
                continue;
            }
            stack.push_back(path);
            continue;
        }
        // The name is tested again because entries listed as a folder or with an unknown type
        // passed the first test unseen.
        if (!meta->is_regular() || !wanted(name, w.request)) continue;
        if (meta->size == 0) {
            w.result.skipped.push_back(msg("{}: {}", to_valid_utf8(path), msg("Empty file (0 bytes)")));
            continue;
        }
        auto& names = w.names_of_file[std::make_pair(meta->dev, meta->ino)];
        names.paths.push_back(path);
        // Further names are only remembered: a second entry in the size list would make the file a
        // duplicate of itself.
        if (names.paths.size() > 1) continue;
        names.size = meta->size;
        // An index and not a pointer, because the list may reallocate as it grows. Nothing is
        // removed from it before settle_hard_links has run.
        names.index = w.by_size[meta->size].size();
        w.by_size[meta->size].push_back(MediaFile{path, meta->size, meta->dev, meta->ino});
        ++w.progress.found;
    }
    if (journal_seen) {
        auto archives = journal_read_archive_folders(folder);
        if (!archives) {
            if (is_root) return archives.error();
            w.result.skipped.push_back(failure_line(folder, archives.error()));
            // Without the names any of these subfolders could be an archive, so none is walked.
            // Files already kept from this folder stay.
            stack.resize(stack_before);
            return {};
        }
        // Damage still comes with recovered names, so the filter below works as usual.
        if (archives->damage) w.result.damaged.push_back(*archives->damage);
        const auto listed = [&](const std::string& sub) {
            const auto name = path_file_name(sub).value_or("");
            return std::any_of(archives->names.begin(), archives->names.end(),
                               [&](const std::string& a) { return names_equal_ignore_case(a, name); });
        };
        stack.erase(std::remove_if(stack.begin() + static_cast<std::ptrdiff_t>(stack_before), stack.end(), listed),
                    stack.end());
    }
    return {};
}

// Names of one file (hard links) are one file: moving one of them frees
// nothing. The name that sorts first stands for it, whatever order the walk
// met them in; the others are listed.
void settle_hard_links(Walk& w) {
    for (auto& [identity, names] : w.names_of_file) {
        if (names.paths.size() < 2) continue;
        std::vector<MediaFile> files;
        // copy_order reads only the path, so the size can stay 0 in these temporary entries.
        for (const auto& n : names.paths) files.push_back(MediaFile{n, 0, identity.first, identity.second});
        std::sort(files.begin(), files.end(), copy_order);
        // Only the path changes, as the names share size, device and inode. If b.jpg was met
        // before its link a.jpg, the entry now says a.jpg and b.jpg is listed as skipped.
        w.by_size[names.size][names.index].path = files.front().path;
        for (std::size_t i = 1; i < files.size(); ++i)
            w.result.skipped.push_back(msg("{}: {}", to_valid_utf8(files[i].path),
                                           msg("Hard link of {}, shown once", to_valid_utf8(files.front().path))));
    }
}

}  // namespace

Result<std::string> recheck_and_hash(const MediaFile& file, const CancelFlag& cancel) {
    auto fd = open_listed(file);
    if (!fd) return fd.error();
    // The file is read start to end once: say so, so that the kernel reads
    // ahead in large pieces.
    (void)::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Reads through the descriptor opened above, so the digest belongs to that file even if its
    // path is given to another one meanwhile.
    return sha256_hex_of_reader(
        [&](std::span<std::byte> buffer) {
            return platform::read_some(
                fd->get(), std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        },
        cancel);
}

bool stem_has_copy_word(std::string_view stem) {
    const std::string text = to_valid_utf8(stem);
    std::vector<char32_t> cps;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = next_code_point(text, pos);
        if (!cp) break;
        cps.push_back(*cp);
    }
    static constexpr std::u32string_view kWord = U"copy";
    // The sum on the left keeps a stem of fewer than four code points out of the loop; a
    // subtraction on unsigned sizes would wrap around.
    for (std::size_t i = 0; i + kWord.size() <= cps.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < kWord.size() && match; ++k) {
            match = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cps[i + k]), U_FOLD_CASE_DEFAULT)) ==
                    kWord[k];
        }
        if (!match) continue;
        const bool start = i == 0 || !word_char(cps[i - 1]);
        const bool end = i + kWord.size() == cps.size() || !word_char(cps[i + kWord.size()]);
        if (start && end) return true;
    }
    return false;
}

// The scan sorts copies by path, so this is the first fitting one in that order. "a copy.jpg"
// sorts before "a.jpg", as a space is below a dot, yet index 1 is returned. When each stem holds
// the word, index 0 wins.
std::size_t duplicate_group_default_keeper(const DuplicateGroup& group) {
    for (std::size_t i = 0; i < group.copies.size(); ++i) {
        const auto name = path_file_name(group.copies[i].path).value_or("");
        if (!stem_has_copy_word(file_stem(name))) return i;
    }
    return 0;
}

Result<DuplicateScanResult> duplicates_run_scan(const DuplicateScanRequest& request, const CancelFlag& cancel,
                                                const ScanProgressSink& sink) {
    if (cancel.is_cancelled()) return scan_canceled_error();
    if (request.root.empty()) return Error(ErrorKind::InvalidInput, msg("cannot make an empty path absolute"));
    auto root = platform::absolute_path(request.root);
    if (!root) return root.error();
    if (!request.photos && !request.videos) return Error(ErrorKind::InvalidInput, msg("Select photos or videos"));
    if (auto problem = check_new_item_name(request.archive_name)) return Error(ErrorKind::InvalidInput, *problem);
    if (auto s = check_local_media_path(*root); !s) return std::move(s).take_error();
    // A root inside an archive would offer copies moved earlier as new duplicates.
    if (auto s = check_outside_archives(*root); !s) return std::move(s).take_error();
    auto root_meta = platform::stat_path(*root, platform::Follow::No);
    if (!root_meta) return root_meta.error();

    DuplicateScanResult result;
    ScanProgress progress;
    Reporter reporter(sink);
    // The two empty braces stand for by_size and names_of_file; the order must follow the members
    // of Walk.
    Walk w{request, cancel, reporter, progress, result, {}, {}, root_meta->dev};
    std::vector<std::string> stack{*root};
    // The first folder taken off the stack is the root, for which walk_folder has stricter rules.
    bool first = true;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        if (cancel.is_cancelled()) return scan_canceled_error();
        reporter.report(progress, folder, false);
        if (auto s = walk_folder(w, folder, first, stack); !s) return std::move(s).take_error();
        first = false;
    }

    settle_hard_links(w);
    progress.phase = ScanPhase::Comparing;
    // Only files that share their size with another are read, a size at a
    // time on each worker: first the first block of each, then the whole of
    // those whose first block another shares (most files of one size differ
    // early and cost one small read).
    std::vector<ContentCandidate> candidates;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;  // [first, end) of each size's candidates
    for (auto& [size, files] : w.by_size) {
        if (files.size() == 1) {
            ++result.unmatched;
            continue;
        }
        progress.total += files.size();
        // Sizes with 3 and 2 files give the ranges [0, 3) and [3, 5); each range is one unit of
        // work.
        sizes.emplace_back(candidates.size(), candidates.size() + files.size());
        for (MediaFile& file : files) candidates.push_back(ContentCandidate{std::move(file), {}, {}});
    }
    w.by_size.clear();
    reporter.report(progress, "", true);

    bool first_hash = true;
    // Digest → the first file found with it and how many have it so far.
    std::map<std::string, std::pair<std::string, std::uint64_t>> copies_of;
    // Changes progress, result and copies_of without a lock, so it must not run on two threads at
    // once.
    const auto settle = [&](std::size_t i) {
        ContentCandidate& c = candidates[i];
        ++progress.compared;
        reporter.report(progress, c.file.path, first_hash);
        first_hash = false;
        if (c.failure) return;
        if (!c.digest) {
            ++result.unmatched;  // no other file of its size has its first block
            return;
        }
        // head is the path of the first file settled with this digest; later files only raise the
        // count.
        auto& [head, n] = copies_of.try_emplace(*c.digest, c.file.path, 0).first->second;
        // Three equal files bring n to 1, 2 and 3: the group is counted once, at 2, and recent
        // shows it with 2 and then 3 copies.
        if (++n == 2) ++progress.groups;
        if (n >= 2) {
            // The old entry goes first, so a growing group moves to the front and is not listed
            // twice.
            std::erase_if(progress.recent, [&](const RecentDuplicate& r) { return r.path == head; });
            progress.recent.insert(progress.recent.begin(), RecentDuplicate{head, n});
            if (progress.recent.size() > 8) progress.recent.resize(8);
        }
    };
    if (auto s = for_each_file_in_parallel(
            sizes.size(), cancel,
            [&](std::size_t k) {
                std::vector<ContentCandidate*> files;
                // The candidate array no longer grows, so the pointers stay valid, and the ranges
                // do not overlap, so no two workers share a candidate.
                for (std::size_t i = sizes[k].first; i < sizes[k].second; ++i) files.push_back(&candidates[i]);
                settle_size_group(files, cancel);
            },
            [&](std::size_t k) {
                for (std::size_t i = sizes[k].first; i < sizes[k].second; ++i) settle(i);
            });
        !s)
        return std::move(s).take_error();
    if (cancel.is_cancelled()) return scan_canceled_error();

    // Groups by size, then digest; a file that failed is listed and takes
    // no further part.
    std::map<std::uint64_t, std::unordered_map<std::string, std::vector<MediaFile>>> by_digest;
    for (ContentCandidate& c : candidates) {
        if (c.failure) {
            // A cancel can surface as a file's own failure; it ends the scan and is not listed as
            // a skipped file.
            if (c.failure->kind == ErrorKind::Interrupted) return *c.failure;
            result.skipped.push_back(failure_line(c.file.path, *c.failure));
            continue;
        }
        if (!c.digest) continue;  // alone by its first block: counted above
        by_digest[c.file.size][*c.digest].push_back(std::move(c.file));
    }
    for (auto& [size, lists] : by_digest) {
        std::vector<DuplicateGroup> made;
        for (auto& [hash, list] : lists) {
            // This file has a digest but no partner for it, for instance when only the first
            // blocks agreed.
            if (list.size() == 1) {
                ++result.unmatched;
                continue;
            }
            std::sort(list.begin(), list.end(), copy_order);
            made.push_back(DuplicateGroup{hash, std::move(list)});
        }
        // The inner map has no order of its own, so the groups of one size are sorted to make the
        // result repeatable. Each list must be sorted before this, because its first copy is the
        // key.
        std::sort(made.begin(), made.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
            return full_lower(to_valid_utf8(a.copies.front().path)) < full_lower(to_valid_utf8(b.copies.front().path));
        });
        for (auto& g : made) result.groups.push_back(std::move(g));
    }
    reporter.report(progress, "", true);
    if (cancel.is_cancelled()) return scan_canceled_error();
    return result;
}

}  // namespace varnwick
