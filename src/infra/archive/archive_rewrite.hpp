#pragma once
// Every change to an existing ZIP, 7z or tar.gz archive writes a complete new
// archive into a temporary file beside the old one and swaps it in: each
// entry of the old archive is carried over, dropped or renamed as the edit's
// rule says, the edit's completion step appends what is new, and the
// archive's state recorded at the start is checked once more before the swap.
// ZIP entries are copied by our own reader and writer as they are stored
// (headers and compressed data unchanged, so an edit costs one read and one
// write of the archive); 7z renames and deletes copy the packed streams as
// stored where they can; other 7z and tar.gz edits go through the system
// library with every attribute it read. Edits of the whole process run one at a time.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "domain/container_kind.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/archive/archive_writer.hpp"

namespace varnwick {

// A path below an archive's root, one plain name per component. Ordered
// component by component, each compared by its bytes.
using MemberPath = std::vector<std::string>;
// That order, for the leading components of a path too: sets and maps of
// paths are searched for a path's ancestors without copying them out.
struct MemberPathOrder {
    using is_transparent = void;
    bool operator()(std::span<const std::string> a, std::span<const std::string> b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};
using MemberSet = std::set<MemberPath, MemberPathOrder>;
// The first `n` components of `path`.
inline std::span<const std::string> member_path_head(const MemberPath& path, std::size_t n) {
    return std::span<const std::string>(path).first(n);
}

// The components of a "\"-joined inner path ("" gives none).
MemberPath member_path_of(std::string_view inner);

// The path of each stored name of an archive in turn, as
// archive_normalize_member_name and member_path_of give it: nothing for an
// unsafe name. Entries of one folder follow each other in most archives: the
// folder part of the name before is not split and checked again, and the
// path keeps its storage from one name to the next.
class MemberPathParser {
public:
    // Valid until the next call.
    const std::optional<MemberPath>& parse(std::string_view stored_name);

private:
    std::string folder_;  // the folder part of the last name, as stored
    bool have_folder_ = false;
    bool folder_safe_ = false;
    std::size_t folder_parts_ = 0;  // the folder's components at the front of `path_`
    std::optional<MemberPath> path_{MemberPath()};
    const std::optional<MemberPath> none_;
};
// `path` equals `base` or lies below it.
bool member_path_at_or_under(const MemberPath& path, const MemberPath& base);
// "/"-joined for an entry name, with a trailing "/" for a folder.
std::string member_entry_name(const MemberPath& path, bool folder);
// "\"-joined, for texts.
std::string member_path_text(const MemberPath& path);

// What an edit decides for one entry of the old archive.
struct EntryDecision {
    enum class Action { Copy, Drop, Rename } action = Action::Copy;
    std::string new_name;  // for Rename: the stored name to give the entry
};
struct RuleEntry {
    const std::optional<MemberPath>& path;  // nothing for an unsafe stored name
    std::string_view stored_name;
    bool is_dir = false;
};
using EntryRule = std::function<Result<EntryDecision>(const RuleEntry&)>;

struct RewriteSteps {
    // Runs inside the update lock, before the first entry is read.
    std::function<Status()> before_copy;
    EntryRule rule;
    // After the last entry: may append entries and check what the rule met.
    std::function<Status(ArchiveWriter&)> complete;
    // After the last entry, for edits that append nothing: checks what the
    // rule met. Such edits of a 7z archive copy its packed streams as stored
    // where the rule keeps or drops whole solid blocks.
    std::function<Status()> check;
};

// The editable archive a path leads into.
struct EditableArchive {
    std::string container;
    MemberPath inner;
    ArchiveFormat format = ArchiveFormat::Zip;
};
std::optional<EditableArchive> archive_edit_target(std::string_view path);

// The frame every edit shares. Fails with "Archive update interrupted" once
// an edit died holding the lock; after any failure the archive is unchanged.
Status archive_rewrite(const EditableArchive& target, const RewriteSteps& steps, const CancelFlag& cancel);

// The members that full paths inside `archive` name: "prefix not found" for
// a path outside it, "Select files or folders inside the archive" for the
// archive itself, "Select items in an existing ZIP, 7z, or tar.gz archive"
// for nothing selected or an archive that cannot be edited.
Result<MemberSet> archive_check_selection(const std::string& archive, const std::vector<std::string>& selected);

// Now, as the time of entries an edit makes.
FileTime archive_time_now();

// The texts the edits share.
Error archive_unavailable_error();
Error archive_name_exists_error(std::string_view name);

}  // namespace varnwick
