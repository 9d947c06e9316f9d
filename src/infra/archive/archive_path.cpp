/*
 * Works out where a path crosses into an archive or disk image, and turns stored member names into
 * relative paths. archive_split_path gives the container and the member; archive_editable_target
 * and archive_path_in_d64_member build on it and ask archive_locate_member whether the member
 * leads into an image. That lookup judges by names first and lists the archive only when a
 * component is named like an image. The only state kept between calls is one folder name per
 * thread.
 */
#include "infra/archive/archive_path.hpp"

#include <algorithm>
#include <vector>

#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/container_split.hpp"

namespace varnwick {
namespace {

constexpr char kSep = '\\';

// The components of a "\"-joined inner path.
std::vector<std::string_view> inner_components(std::string_view inner) {
    // The parts are views into `inner`, not copies; archive_locate_member computes offsets from
    // their addresses. An empty path gives no parts.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < inner.size()) {
        std::size_t end = inner.find(kSep, start);
        if (end == std::string_view::npos) end = inner.size();
        parts.push_back(inner.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool archive_has_system_format_ext(std::string_view path) {
    const ContainerKindInfo* info = container_info_of_path(path);
    return info && info->system_library;
}

std::optional<ArchivePath> archive_split_path(std::string_view path) {
    if (is_ftp_disk_image_location(path)) {
        auto image = parse_ftp_disk_image_location(path);
        // A location of this kind that does not parse ends here; it is not tried as a local path.
        if (!image) return std::nullopt;
        return ArchivePath{image->image_url, image->inner, true};
    }
    return split_local_container(path);
}

bool archive_path_has_member(std::string_view path) {
    auto split = archive_split_path(path);
    return split && !split->member.empty();
}

std::optional<std::pair<ArchivePath, ArchiveFormat>> archive_editable_target(std::string_view path) {
    auto split = archive_split_path(path);
    if (!split || split->remote_image) return std::nullopt;
    const ContainerKindInfo* info = container_info_of_path(split->container);
    if (!info || !info->editable || !info->format) return std::nullopt;
    const ArchiveFormat format = *info->format;
    auto image = archive_locate_member(split->container, split->member);
    // A failed lookup counts like an image found: without a sure answer the path is not offered
    // for editing.
    if (!image || *image) return std::nullopt;
    return std::make_pair(std::move(*split), format);
}

// Both separators split and "\" joins: "a//./b\c/" becomes "a\b\c". One bad component rejects the
// whole name, and a name with nothing left, such as "./", gives nothing.
std::optional<std::string> archive_normalize_member_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (check_file_name(part)) return std::nullopt;
        if (!out.empty()) out.push_back(kSep);
        out.append(part);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// With the base "a\b", "a\b\c" gives "c" and "a\b" gives "", while "a\bc" gives nothing because no
// separator follows the base. The result is a view into `inner`.
std::optional<std::string_view> archive_path_rest(std::string_view inner, std::string_view base) {
    if (base.empty()) return inner;
    if (!inner.starts_with(base)) return std::nullopt;
    if (inner.size() == base.size()) return std::string_view();
    if (inner[base.size()] != kSep) return std::nullopt;
    return inner.substr(base.size() + 1);
}

std::string archive_path_as_relative(std::string_view inner) {
    std::string out(inner);
    std::replace(out.begin(), out.end(), kSep, '/');
    return out;
}

Result<std::optional<DiskImagePath>> archive_locate_member(const std::string& container, const std::string& inner) {
    if (names_disk_image(container)) return std::optional<DiskImagePath>(DiskImagePath{container, inner});
    if (archive_has_system_format_ext(container)) return std::optional<DiskImagePath>();
    // Candidates: the inner path and its ancestors named as disk images, deepest first.
    std::vector<std::string_view> candidates;
    const auto parts = inner_components(inner);
    for (std::size_t n = parts.size(); n > 0; --n) {
        if (!names_disk_image(parts[n - 1])) continue;
        // The part's end, measured from the start of `inner`, is the candidate's length: in
        // "d\x.d64\f" the part "x.d64" starts at 2 and has 5 bytes, so 7 bytes give "d\x.d64".
        const std::size_t length = static_cast<std::size_t>(parts[n - 1].data() + parts[n - 1].size() - inner.data());
        candidates.push_back(std::string_view(inner).substr(0, length));
    }
    // Most of the cost lies in the listing below, so names alone settle the case where no
    // component looks like an image.
    if (candidates.empty()) return std::optional<DiskImagePath>();
    auto listing = archive_list_members(container, CancelFlag());
    if (!listing) return std::move(listing).take_error();
    for (std::string_view a : candidates) {
        // A folder may be named like an image too. The candidate counts only if a file entry has
        // exactly its path and no entry is a folder of that name or lies below it.
        bool found = false, folder = false;
        for (std::size_t i = 0; i < listing->list().size() && !folder; ++i) {
            const auto& normal = (*listing->paths)[i];
            if (!normal) continue;
            auto rest = archive_path_rest(*normal, a);
            if (!rest) continue;
            if (rest->empty() && !listing->list()[i].is_dir) {
                found = true;
            } else {
                folder = true;
            }
        }
        if (found && !folder) {
            const std::string image = container + "/" + archive_path_as_relative(a);
            return std::optional<DiskImagePath>(DiskImagePath{image, std::string(*archive_path_rest(inner, a))});
        }
    }
    return std::optional<DiskImagePath>();
}

bool archive_path_in_d64_member(std::string_view path) {
    // The files of one folder ask in turn (a copy asks for each as it is
    // measured, looked at and read): a folder whose names hold no disk image
    // is remembered by the thread, and its files are answered without
    // parsing the path again.
    thread_local std::string clear_folder;
    const auto slash = path.rfind('/');
    // Paths ending in "/" or "/." are kept out of the shortcut: the text before their last slash
    // may name the item itself, not its folder.
    const bool plain_file = !path.empty() && path.front() == '/' && slash != std::string_view::npos &&
                            slash + 1 < path.size() && path.substr(slash + 1) != ".";
    // At least one character stays, so "/f" has the folder "/". The remembered name starts empty
    // and therefore matches no plain file's folder.
    const std::string_view folder = plain_file ? path.substr(0, std::max<std::size_t>(slash, 1)) : std::string_view();
    if (plain_file && folder == clear_folder) return false;
    // Only the deepest disk-image ancestor (not the path itself) counts.
    const ParsedPath parsed = parse_path(path);
    bool has_image_ancestor = false;
    // The decrement in the condition skips the last component: with three components, the second
    // is tested and then the first.
    for (std::size_t n = parsed.components.size(); n-- > 1;) {
        if (names_disk_image(parsed.components[n - 1].text)) {
            has_image_ancestor = true;
            break;
        }
    }
    if (!has_image_ancestor) {
        // Only this answer is remembered, because it rests on names alone; the answers below
        // depend on what the archive holds at the time.
        if (plain_file) clear_folder.assign(folder);
        return false;
    }
    auto split = archive_split_path(path);
    if (!split) return false;
    auto image = archive_locate_member(split->container, split->member);
    // An empty inner path means that the path names the image itself, not something in it. A
    // failed lookup also answers false.
    return image && *image && !(*image)->inner.empty();
}

}  // namespace varnwick
