#pragma once
// What multi-rename will do, computed before anything is touched: the new
// name of every item, whether it changes and whether it can be used.
#include <functional>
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
using RenamePreview = std::variant<std::vector<RenameRow>, std::string>;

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

std::variant<CompiledRename, std::string> rename_compile(const RenameSettings& settings);

// Whether an entry exists at a path, without following a link there. The
// preview asks it for the targets no other item of the list accounts for.
using RenameExists = std::function<bool(const std::string& path)>;

RenamePreview rename_preview(const std::vector<RenameItem>& items, const std::vector<bool>& marks,
                             const RenameSettings& settings, const RenameExists& exists);

// The verdict for one new name on this host: the Windows rules, and then the
// 255-byte limit of a name here (a long Cyrillic or emoji name passes the
// character count but not the byte count).
std::optional<NameProblem> rename_check_name(std::string_view name);

// The last component of an item's path (raw bytes).
std::string_view rename_current_name(std::string_view path);

// The item's path with its last component replaced.
std::string rename_target_path(std::string_view path, std::string_view new_name);

// Fills `index` with each item's lower-cased current path and its index.
void rename_path_index(const std::vector<RenameItem>& items, std::unordered_map<std::string, std::size_t>& index);

}  // namespace varnwick
