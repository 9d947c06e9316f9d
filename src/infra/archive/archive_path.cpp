#include "infra/archive/archive_path.hpp"

#include "domain/file_name_check.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_listing.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

std::string_view final_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_container_name(std::string_view path) {
    if (archive_has_system_format_ext(path)) return true;
    const std::string ext = archive_name_extension(path);
    return ext == "zip" || ext == "d64";
}

bool is_existing_file(const std::string& path) {
    auto meta = platform::stat_path(path, platform::Follow::Yes);
    return meta && meta->is_regular();
}

// "/"-joined components without empty and "." parts.
std::string clean_inner(std::string_view inner) {
    std::string out;
    std::size_t start = 0;
    while (start <= inner.size()) {
        std::size_t end = inner.find('/', start);
        if (end == std::string_view::npos) end = inner.size();
        const std::string_view part = inner.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

}  // namespace

std::string archive_name_extension(std::string_view path) {
    const std::string_view name = final_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

std::optional<ArchivePath> archive_split_path(std::string_view path) {
    if (is_ftp_disk_image_location(path)) {
        auto image = parse_ftp_disk_image_location(path);
        if (!image) return std::nullopt;
        return ArchivePath{image->image_url, image->inner, true};
    }
    if (parse_remote_url(path) || path.empty() || path.front() != '/') return std::nullopt;
    // Deepest first: a path below a container file never exists on disk, so
    // the first qualifying candidate is the one real file on the way.
    std::string candidate(path);
    while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
    while (candidate.size() > 1) {
        if (is_container_name(candidate) && is_existing_file(candidate)) {
            return ArchivePath{candidate, clean_inner(path.substr(candidate.size())), false};
        }
        const std::size_t slash = candidate.rfind('/');
        candidate.resize(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
}

bool archive_path_has_member(std::string_view path) {
    auto split = archive_split_path(path);
    return split && !split->member.empty();
}

std::optional<std::pair<ArchivePath, ArchiveFormat>> archive_editable_target(std::string_view path) {
    auto split = archive_split_path(path);
    if (!split || split->remote_image) return std::nullopt;
    const std::string_view name = final_name(split->container);
    if (!is_valid_utf8(name)) return std::nullopt;
    const std::string lower = ascii_lower(name);
    ArchiveFormat format;
    if (lower.ends_with(".zip")) {
        format = ArchiveFormat::Zip;
    } else if (lower.ends_with(".7z")) {
        format = ArchiveFormat::SevenZip;
    } else if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) {
        format = ArchiveFormat::TarGz;
    } else {
        return std::nullopt;
    }
    auto image = archive_locate_member(split->container, split->member);
    if (!image || *image) return std::nullopt;
    return std::make_pair(std::move(*split), format);
}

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
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string_view> archive_path_rest(std::string_view inner, std::string_view base) {
    if (base.empty()) return inner;
    if (!inner.starts_with(base)) return std::nullopt;
    if (inner.size() == base.size()) return std::string_view();
    if (inner[base.size()] != '/') return std::nullopt;
    return inner.substr(base.size() + 1);
}

Result<std::optional<DiskImagePath>> archive_locate_member(const std::string& container, const std::string& inner) {
    if (archive_name_extension(container) == "d64")
        return std::optional<DiskImagePath>(DiskImagePath{container, inner});
    if (archive_has_system_format_ext(container)) return std::optional<DiskImagePath>();
    // Candidates: the inner path and its ancestors named *.d64, deepest first.
    std::vector<std::string_view> candidates;
    for (std::string_view a = inner; !a.empty();) {
        if (archive_name_extension(a) == "d64") candidates.push_back(a);
        const std::size_t slash = a.rfind('/');
        a = slash == std::string_view::npos ? std::string_view() : a.substr(0, slash);
    }
    if (candidates.empty()) return std::optional<DiskImagePath>();
    auto listing = archive_list_members(container, CancelFlag());
    if (!listing) return std::move(listing).take_error();
    for (std::string_view a : candidates) {
        bool found = false, folder = false;
        for (std::size_t i = 0; i < listing->list().size(); ++i) {
            const ArchiveMember& m = listing->list()[i];
            const auto& normal = (*listing->paths)[i];
            if (!normal) continue;
            auto rest = archive_path_rest(*normal, a);
            if (!rest) continue;
            if (rest->empty() && !m.is_dir) {
                found = true;
            } else {
                folder = true;
                break;
            }
        }
        if (found && !folder) {
            auto rest = archive_path_rest(inner, a);
            return std::optional<DiskImagePath>(DiskImagePath{container + "/" + std::string(a), std::string(*rest)});
        }
    }
    return std::optional<DiskImagePath>();
}

bool archive_path_in_d64_member(std::string_view path) {
    // Only the deepest ".d64" ancestor (the path itself not included) counts.
    bool has_d64_ancestor = false;
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    for (;;) {
        const std::size_t slash = p.rfind('/');
        if (slash == std::string_view::npos || slash == 0) break;
        p = p.substr(0, slash);
        if (archive_name_extension(p) == "d64") {
            has_d64_ancestor = true;
            break;
        }
    }
    if (!has_d64_ancestor) return false;
    auto split = archive_split_path(path);
    if (!split) return false;
    auto image = archive_locate_member(split->container, split->member);
    return image && *image && !(*image)->inner.empty();
}

}  // namespace varnwick
