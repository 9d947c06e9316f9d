#pragma once
// What multi-rename will do, computed before anything is touched: the new
// name of every item, whether it changes and whether it can be used.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "domain/file_name_check.hpp"
#include "domain/rename_mask.hpp"
#include "domain/rename_replace.hpp"

namespace varnwick {

struct RenameRow {
    std::string new_name;  // the current name for an unmarked item
    bool changed = false;  // differs from the current name in some byte
    std::optional<NameProblem> problem;
};

// The rows, one per item in item order, or one error text.
using RenamePreview = std::variant<std::vector<RenameRow>, Message>;

struct PlainReplacement {
    std::string find;
    std::string replacement;
};

struct CompiledRename {
    std::vector<MaskToken> name_tokens;
    std::vector<MaskToken> extension_tokens;
    std::variant<std::monostate, RenameRegex, std::vector<PlainReplacement>> replacement;
    bool match_case = false;
};

std::variant<CompiledRename, Message> rename_compile(const RenameSettings& settings);

// Whether an entry exists at a path, without following a link there. The
// preview asks it for the targets no other item of the list accounts for.
using RenameExists = std::function<bool(const std::string& path)>;

RenamePreview rename_preview(const std::vector<RenameItem>& items, const std::vector<bool>& marks,
                             const RenameSettings& settings, const RenameExists& exists);

// Each item's lower-cased current path and its index. It depends on the items
// alone, so one dialog builds it once and every preview after uses it.
struct RenameCurrentIndex {
    std::vector<std::string> lowered;
    std::unordered_map<std::string, std::size_t> paths;
    std::size_t built = 0;  // items entered so far
};

// The same preview, worked out a slice at a time so that a dialog can keep
// drawing frames at 10,000 items while the user types. Its rows are exactly
// those of rename_preview once it is done; before that, rows not yet worked
// out show the current name unchanged, and the conflict verdicts are missing.
class RenamePreviewRun {
public:
    using Clock = std::chrono::steady_clock;

    // A mask that does not compile leaves the run done with its error text.
    RenamePreviewRun(const std::vector<RenameItem>& items, std::vector<bool> marks, const RenameSettings& settings,
                     std::shared_ptr<RenameCurrentIndex> index);
    RenamePreviewRun(const RenamePreviewRun&);
    RenamePreviewRun& operator=(const RenamePreviewRun&);
    RenamePreviewRun(RenamePreviewRun&&) noexcept;
    RenamePreviewRun& operator=(RenamePreviewRun&&) noexcept;
    ~RenamePreviewRun();

    // Works on `preview` (the run's own output, kept by the caller between
    // calls) until `deadline` has passed; the rows [first, last) get their new
    // names before any other. True once the whole preview is known.
    bool step(const std::vector<RenameItem>& items, const RenameExists& exists, RenamePreview& preview,
              std::size_t first, std::size_t last, Clock::time_point deadline);
    // The output to start from; hand it to every step.
    RenamePreview start() const;
    bool done() const { return phase_ == Phase::Done; }

private:
    enum class Phase : std::uint8_t { Names, Index, Targets, Verdicts, Done };

    void name_row(const std::vector<RenameItem>& items, std::vector<RenameRow>& rows, std::size_t i);

    std::optional<Message> error_;
    std::optional<CompiledRename> compiled_;
    RenameSettings settings_;
    std::vector<bool> marks_;
    // How many marked items come before each: the counter's index.
    std::vector<std::int64_t> counter_index_;
    std::vector<bool> named_;
    std::size_t next_ = 0;
    Phase phase_ = Phase::Names;
    std::shared_ptr<RenameCurrentIndex> index_;
    std::vector<std::string> targets_;
    std::unordered_map<std::string, std::vector<std::size_t>> groups_;
    std::unordered_map<std::string, std::vector<std::size_t>>::const_iterator verdict_at_;
};

// The verdict for one new name on this host: the Windows rules, and then the
// 255-byte limit of a name here (a long Cyrillic or emoji name passes the
// character count but not the byte count).
std::optional<NameProblem> rename_check_name(std::string_view name);

// The last component of an item's path (raw bytes).
std::string_view rename_current_name(std::string_view path);

// The item's path with its last component replaced.
std::string rename_target_path(std::string_view path, std::string_view new_name);

}  // namespace varnwick
