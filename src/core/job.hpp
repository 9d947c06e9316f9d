#pragma once
// What one queued operation does: its kind with the payload its worker needs,
// and the pure texts and path lists that the queue, the job runner and the
// application derive from it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/container_kind.hpp"
#include "domain/language.hpp"  // the Language values only
#include "domain/message.hpp"

namespace varnwick {

// Where a moved item was before the move and where the move put it.
struct UndoRecord {
    std::string source;
    std::string destination;
    friend bool operator==(const UndoRecord&, const UndoRecord&) = default;
};

// Output formats of image conversion, in their fixed order.
enum class ImageFormat : std::uint8_t { Jpeg, Png, WebP, Avif, Bmp, Tiff, Gif, Ico, Tga, Qoi };

// The conversion choices a Convert job carries; `lossless` is WebP's.
struct ConvertSettings {
    ImageFormat format = ImageFormat::Png;
    int quality = 90;
    bool lossless = false;
    std::string suffix;             // appended to each output's stem
    bool replace_existing = false;  // else an existing output is skipped
    bool keep_modified_time = true;
    bool keep_exif = false;           // JPEG and PNG output only
    std::uint8_t png_compression = 1;  // 0 fast, 1 default, 2 best
    friend bool operator==(const ConvertSettings&, const ConvertSettings&) = default;
};

// Quality as the encoders take it: 1–100.
int effective_quality(const ConvertSettings& settings);

// "PNG"; "WebP lossless"; "JPEG 85%" (quality clamped to 1–100).
Message image_format_label(const ConvertSettings& settings);

struct CopyJob {
    std::vector<std::string> sources;
    std::string destination;
    bool overwrite = false;
    // The language of " - copy" in the name of an item copied into its own
    // folder: chosen when the job is made, so the name does not depend on
    // when the worker gets to it.
    Language names_in = Language::English;
};
struct MoveInArchiveJob {
    std::string archive;
    std::vector<std::string> members;
    std::string destination;
};
// The member's digest when its copy was made (or last saved) and the
// copy's digest when the change was seen: a save is refused when either no
// longer holds.
struct SaveArchiveMemberJob {
    std::string member;
    std::string edited_copy;
    std::string member_sha256;
    std::string copy_sha256;
};
struct NewArchiveFileJob {
    std::string archive_folder;
    std::string name;
};
struct NewArchiveFolderJob {
    std::string archive_folder;
    std::string name;
};
struct RenameInArchiveJob {
    std::string archive;
    std::string member;
    std::string new_name;
};
struct DeleteFromArchiveJob {
    std::string archive;
    std::vector<std::string> members;
};
struct AddToArchiveJob {
    std::vector<std::string> sources;
    std::string destination;
    bool overwrite = false;
};
struct ImportToDiskImageJob {
    std::vector<std::string> sources;
    std::string destination;
    bool overwrite = false;
};
struct MoveJob {
    std::vector<std::string> sources;
    std::string destination;
    bool overwrite = false;
};
struct DeleteJob {
    std::vector<std::string> paths;
};
struct RecycleJob {
    std::vector<std::string> paths;
};
struct RestoreFromRecycleBinJob {
    std::vector<std::string> paths;
};
// Each record reads (current path, former path): the undo command builds it
// from the last move's records, reversed and with each pair swapped.
struct UndoMoveJob {
    std::vector<UndoRecord> records;
};
struct PackJob {
    std::vector<std::string> sources;
    std::string destination;
    ArchiveFormat format = ArchiveFormat::Zip;
};
struct ExtractJob {
    std::string archive;
    std::string destination;
    bool overwrite = false;
};
struct ConvertJob {
    std::vector<std::string> sources;
    ConvertSettings settings;
    std::optional<std::string> output_folder;
};

// The seventeen kinds, in the order of their values (Copy = 0 … Convert = 16).
using JobKind =
    std::variant<CopyJob, MoveInArchiveJob, SaveArchiveMemberJob, NewArchiveFileJob, NewArchiveFolderJob,
                 RenameInArchiveJob, DeleteFromArchiveJob, AddToArchiveJob, ImportToDiskImageJob, MoveJob, DeleteJob,
                 RecycleJob, RestoreFromRecycleBinJob, UndoMoveJob, PackJob, ExtractJob, ConvertJob>;

// The UndoMove job for the records a move left: the last item moved is the
// first moved back, and each record reads (current path, former path).
UndoMoveJob undo_move_job_of(const std::vector<UndoRecord>& moved);

// The job's title, e.g. Copying «a.txt» to “Backup”.
Message job_describe(const JobKind& kind);
// "«name»" for one item, else "{n} items" / "{n} элементов".
Message job_item_count_text(const std::vector<std::string>& paths);
// The last component of a path, or the whole path when it has none.
std::string path_display_name(std::string_view path);
// Every path the job reads or writes, in the fixed order of its kind.
std::vector<std::string> job_paths(const JobKind& kind);
// The same paths, viewed in the job: for a look at each without copying them.
std::vector<std::string_view> job_path_views(const JobKind& kind);
// Answers whether a path is a folder (following links); asked only for the
// sources of a Convert without output folder.
using FolderTest = std::function<bool(const std::string&)>;
// The locations whose listings the job changes, with their parents, sorted
// component by component and without repeats.
std::vector<std::string> job_affected_locations(const JobKind& kind, const FolderTest& is_folder);

// Path pieces shared by the job texts and the runner: the parent location
// (none for a root or a lone name) and component-wise comparison.
std::optional<std::string> job_path_parent(std::string_view path);
bool job_paths_equal(std::string_view a, std::string_view b);
bool job_path_less(std::string_view a, std::string_view b);

}  // namespace varnwick
