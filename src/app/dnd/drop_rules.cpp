/*
 * Decides from path texts and classified places what a drop may do. drop_operation runs
 * drop_sources_check first, so an operation other than Refused implies that the check passed; the
 * remaining functions find an archive's place and make the badge's texts.
 */
#include "app/dnd/drop_rules.hpp"

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
bool drop_sources_check(const std::vector<std::string>& paths, const ClassifiedPlace& target, const PlaceOf& place_of) {
    if (paths.empty() || target.text.empty()) return false;
    // One path from elsewhere is enough: /a/x and /b/y onto /b passes, /b/y alone does not. A path
    // without a parent counts as coming from elsewhere.
    bool all_in_target = true;
    for (const auto& p : paths) {
        const auto parent = location_parent(p);
        if (!parent || !paths_equal(*parent, target.text)) all_in_target = false;
        // A folder onto itself or into its own subfolder.
        if (path_starts_with(target.text, p)) return false;
    }
    if (all_in_target) return false;
    switch (place_drop_into(target)) {
        case DropInto::Nothing:
            return false;
        case DropInto::CopyOrMove:
            return true;
        case DropInto::AddToArchive:
            break;
    }
    // Reached for an archive target only; one unfit source refuses the whole drop.
    for (const auto& p : paths) {
        const ClassifiedPlace source = place_of ? place_of(p) : classify_place(p);
        if (source.kind == LocationKind::Remote || source.is_member()) return false;
    }
    return true;
}

DropOperation drop_operation(const std::vector<std::string>& paths, const ClassifiedPlace& target, bool shift,
                             bool ctrl, const PlaceOf& place_of) {
    if (!drop_sources_check(paths, target, place_of)) return DropOperation::Refused;
    if (place_drop_into(target) == DropInto::AddToArchive) return DropOperation::AddToArchive;
    // Members are extracted: their archive keeps them whatever the keys say.
    for (const auto& p : paths)
        if ((place_of ? place_of(p) : classify_place(p)).is_member()) return DropOperation::Copy;
    // Ctrl wins over Shift: with both held the drop copies.
    return shift && !ctrl ? DropOperation::Move : DropOperation::Copy;
}

std::optional<ClassifiedPlace> container_file_drop_place(const ClassifiedPlace& listed) {
    // A place already inside a container is either a member, which is refused, or the container
    // itself, which is returned unchanged.
    if (listed.inside_container()) {
        if (listed.is_member()) return std::nullopt;
        return listed;
    }
    if (listed.where != PlaceClass::LocalFolder) return std::nullopt;
    return classify_place_in_container(listed.text, listed.text, "");
}

std::string path_display_name(const std::string& path) {
    const auto name = path_file_name(path);
    // File names may hold bytes that are not UTF-8; they are made valid for display only, so this
    // text must not be used as a path.
    return to_valid_utf8(name ? *name : path);
}

std::string drag_count_text(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return "«" + path_display_name(paths.front()) + "»";
    const std::uint64_t n = paths.size();
    return trn(n, "{} item", "{} items", n);
}

}  // namespace varnwick
