/*
 * Recognises archives and disk images by name and tells what can be done with each kind. One
 * constant table holds the endings, the matching rule and the abilities of every kind; a name is
 * tried against its rows in order, and the first match gives the kind. The questions about a path
 * go from its file name to a kind and from there back to the table row. Only names are examined,
 * never file contents.
 */
#include "domain/container_kind.hpp"

#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

using K = ContainerKind;
using R = ContainerNameRule;
using F = ArchiveFormat;

// Every disk image opens as a folder; files are read out of D64 images only
// (D71 and D81 show their directory).
constexpr ContainerKindInfo kKinds[] = {
    {.kind = K::Zip,
     .label = "ZIP",
     .endings = {"zip", ""},
     .rule = R::Extension,
     .disk_image = false,
     .browsable = true,
     .editable = true,
     .drop_target = true,
     .system_library = false,
     .format = F::Zip},
    {.kind = K::SevenZip,
     .label = "7z",
     .endings = {"7z", ""},
     .rule = R::Ending,
     .disk_image = false,
     .browsable = true,
     .editable = true,
     .drop_target = true,
     .system_library = true,
     .format = F::SevenZip},
    {.kind = K::Rar,
     .label = "RAR",
     .endings = {"rar", ""},
     .rule = R::Ending,
     .disk_image = false,
     .browsable = true,
     .editable = false,
     .drop_target = false,
     .system_library = true,
     .format = std::nullopt},
    {.kind = K::TarGz,
     .label = "tar.gz",
     .endings = {"tar.gz", "tgz"},
     .rule = R::Ending,
     .disk_image = false,
     .browsable = true,
     .editable = true,
     .drop_target = true,
     .system_library = true,
     .format = F::TarGz},
    {.kind = K::D64,
     .label = "D64",
     .endings = {"d64", ""},
     .rule = R::Extension,
     .disk_image = true,
     .browsable = true,
     .editable = false,
     .drop_target = false,
     .system_library = false,
     .format = std::nullopt},
    {.kind = K::D71,
     .label = "D71",
     .endings = {"d71", ""},
     .rule = R::Extension,
     .disk_image = true,
     .browsable = true,
     .editable = false,
     .drop_target = false,
     .system_library = false,
     .format = std::nullopt},
    {.kind = K::D81,
     .label = "D81",
     .endings = {"d81", ""},
     .rule = R::Extension,
     .disk_image = true,
     .browsable = true,
     .editable = false,
     .drop_target = false,
     .system_library = false,
     .format = std::nullopt},
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // The size test has to come first, because the subtraction would wrap around for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && ascii_equal_ignore_case(text.substr(text.size() - suffix.size()), suffix);
}

bool name_matches(std::string_view name, std::string_view ending, ContainerNameRule rule) {
    // An empty ending matches nothing; without this test the Extension rule would accept a name
    // that ends in a dot.
    if (ending.empty()) return false;
    if (rule == R::Extension) {
        // Only the part after the last dot counts, and a dot at the very start does not open an
        // extension: "a.b.ZIP" matches "zip", while ".zip" does not.
        const auto dot = name.rfind('.');
        return dot != std::string_view::npos && dot != 0 && ascii_equal_ignore_case(name.substr(dot + 1), ending);
    }
    // This rule allows an ending with a dot inside: for "x.tar.gz" the last dot alone would yield
    // just "gz". The byte before the ending must be a dot, so "xtgz" fails, and the size test
    // keeps that index from wrapping around.
    return ends_with_ignoring_case(name, ending) && name.size() > ending.size() &&
           name[name.size() - ending.size() - 1] == '.' && is_valid_utf8(name);
}

}  // namespace

std::span<const ContainerKindInfo> container_kinds() { return kKinds; }

// The kind's number is the row index, unchecked, so the rows of kKinds must stay in the order of
// the enumerators.
const ContainerKindInfo& container_kind_info(ContainerKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::optional<ContainerKind> container_kind_of_name(std::string_view name) {
    if (name.empty() || name == "..") return std::nullopt;
    for (const ContainerKindInfo& k : kKinds) {
        for (std::string_view ending : k.endings)
            if (name_matches(name, ending, k.rule)) return k.kind;
    }
    return std::nullopt;
}

std::optional<ContainerKind> container_kind_of_path(std::string_view path) {
    auto name = path_file_name(path);
    return name ? container_kind_of_name(*name) : std::nullopt;
}

const ContainerKindInfo* container_info_of_path(std::string_view path) {
    auto kind = container_kind_of_path(path);
    return kind ? &container_kind_info(*kind) : nullptr;
}

bool names_browsable_container(std::string_view path) {
    const ContainerKindInfo* info = container_info_of_path(path);
    return info && info->browsable;
}

bool names_archive(std::string_view path) {
    const ContainerKindInfo* info = container_info_of_path(path);
    // Every known kind that is not a disk image counts, so a RAR file is an archive here although
    // it cannot be edited.
    return info && !info->disk_image;
}

// An unrecognised path gives an empty optional, which equals no kind, so the answer is false.
bool names_disk_image(std::string_view path, ContainerKind kind) { return container_kind_of_path(path) == kind; }

std::vector<std::size_t> container_candidates(std::string_view path) {
    std::vector<std::size_t> out;
    const ParsedPath parsed = parse_path(path);
    // Walks from the last component to the first, so the innermost candidate leads: in
    // "a.zip/b/c.d64" the entry for "c.d64" comes before the one for "a.zip", and "b" adds none. A
    // plain folder named like an archive is listed too, so an entry is only a possibility.
    for (auto it = parsed.components.rbegin(); it != parsed.components.rend(); ++it) {
        auto kind = container_kind_of_name(it->text);
        if (kind && container_kind_info(*kind).browsable) out.push_back(it->end);
    }
    return out;
}

}  // namespace varnwick
