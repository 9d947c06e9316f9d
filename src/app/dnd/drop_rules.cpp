#include "app/dnd/drop_rules.hpp"

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

bool inside_container(const std::string& path, const DropContainerOf& container_of) {
    if (!container_of) return false;
    const auto c = container_of(path);
    return c && c->member;
}

bool editable_target(const std::string& target, const DropContainerOf& container_of) {
    if (!container_of) return false;
    const auto c = container_of(target);
    return c && c->editable;
}

}  // namespace

bool drop_sources_check(const std::vector<std::string>& paths, const std::string& target,
                        const DropContainerOf& container_of) {
    if (paths.empty() || target.empty()) return false;
    bool all_in_target = true;
    for (const auto& p : paths) {
        const auto parent = location_parent(p);
        if (!parent || !paths_equal(*parent, target)) all_in_target = false;
        // A folder onto itself or into its own subfolder.
        if (path_starts_with(target, p)) return false;
    }
    if (all_in_target) return false;
    const std::optional<DropContainer> into = container_of ? container_of(target) : std::nullopt;
    if (!into) return true;
    if (!into->editable) return false;
    for (const auto& p : paths)
        if (parse_remote_url(p) || inside_container(p, container_of)) return false;
    return true;
}

DropOperation drop_operation(const std::vector<std::string>& paths, const std::string& target, bool shift, bool ctrl,
                             const DropContainerOf& container_of) {
    if (!drop_sources_check(paths, target, container_of)) return DropOperation::Refused;
    if (editable_target(target, container_of)) return DropOperation::AddToArchive;
    for (const auto& p : paths)
        if (inside_container(p, container_of)) return DropOperation::Copy;
    return shift && !ctrl ? DropOperation::Move : DropOperation::Copy;
}

std::string path_display_name(const std::string& path) {
    const auto name = path_file_name(path);
    return to_valid_utf8(name ? *name : path);
}

std::string drag_count_text(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return "«" + path_display_name(paths.front()) + "»";
    const std::uint64_t n = paths.size();
    return trf("{} {}", "{} {}", n, plural(n, "items", "items", "элемент", "элемента", "элементов"));
}

}  // namespace varnwick
