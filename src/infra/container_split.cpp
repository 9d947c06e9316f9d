/*
 * Finds the point where a path runs into an archive or disk-image file and cuts it there into
 * container and member. A disk probe asks the archive backend or the file system and notes its
 * verdict on each candidate it settled in a map guarded by a mutex. A known probe reads only that
 * map, so it can answer only what an earlier disk probe or a folder listing put there. The
 * candidates are tried from the deepest up, and the first hit wins.
 */
#include "infra/container_split.hpp"

#include "domain/container_kind.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

// Enough for every container a session visits; cleared when full.
constexpr std::size_t kRememberedCandidates = 4096;

// The container is the first `cut` bytes; the member is every component after it.
ArchivePath split_at(std::string_view path, std::size_t cut) {
    // With "/a/b.zip/c/d" and a cut of 8 the container is "/a/b.zip" and the member "c\d". A path
    // that ends at the container gives an empty member.
    ArchivePath out{Location(path.substr(0, cut)), {}, false};
    for (const auto& c : parse_path(path).components) {
        if (c.end <= cut) continue;
        if (!out.member.empty()) out.member += '\\';
        out.member.append(c.text);
    }
    return out;
}

// Only folders of this machine split on the disk: share paths looked at as
// local paths would be read against the current folder, and images on
// servers and shares open by their "d64+" form.
bool splits_on_disk(const PlaceClasses& place) { return place.where == PlaceClass::LocalFolder; }

// A path that cannot be examined counts as no container, so the search goes on with the next
// candidate instead of failing.
bool is_container_file(const std::string& path) {
    auto meta = platform::stat_path(path, platform::Follow::Yes);
    return meta.ok() && meta->is_regular();
}

}  // namespace

std::optional<ArchivePath> split_local_container(std::string_view path) {
    if (!splits_on_disk(place_classes(path))) return std::nullopt;
    for (std::size_t cut : container_candidates(path)) {
        if (is_container_file(std::string(path.substr(0, cut)))) return split_at(path, cut);
    }
    return std::nullopt;
}

ClassifiedPlace place_on_disk(std::string_view location) {
    ClassifiedPlace place = classify_place(location);
    // Other places are returned before any file is looked at.
    if (place.kind != LocationKind::Local || place.where != PlaceClass::LocalFolder) return place;
    if (auto split = split_local_container(location))
        return classify_place_in_container(location, split->container, split->member);
    return place;
}

std::optional<ArchivePath> ContainerSplitter::split(const Location& location, SplitProbe probe) const {
    const PlaceClasses place = place_classes(location);
    // Split from the text alone, so both kinds of probe give the same answer here.
    if (place.kind == LocationKind::FtpDiskImage) {
        auto image = parse_ftp_disk_image_location(location);
        if (!image) return std::nullopt;
        return ArchivePath{image->image_url, image->inner, true};
    }
    if (!splits_on_disk(place)) return std::nullopt;
    return probe == SplitProbe::Disk ? split_on_disk(location) : split_known(location);
}

void ContainerSplitter::remember_listed(std::string_view path, bool is_dir) const {
    if (!names_browsable_container(path)) return;
    std::lock_guard lock(mutex_);
    // Clearing loses only knowledge, not correctness: a known probe says "no container" until the
    // path is listed or probed again.
    if (seen_.size() > kRememberedCandidates) seen_.clear();
    seen_[std::string(path)] = !is_dir;
}

std::optional<ArchivePath> ContainerSplitter::split_on_disk(const Location& location) const {
    const auto candidates = container_candidates(location);
    if (candidates.empty()) return std::nullopt;
    std::optional<ArchivePath> found =
        archive_ ? archive_->archive_split_path(location) : split_local_container(location);
    // Taken only after the lookup above, so a slow disk does not keep a known probe waiting for
    // the mutex.
    std::lock_guard lock(mutex_);
    if (seen_.size() > kRememberedCandidates) seen_.clear();
    for (std::size_t cut : candidates) {
        const std::string candidate = location.substr(0, cut);
        // When nothing was found, each candidate is stored as false, which also overwrites an
        // older true for a file that is gone by now.
        const bool is_container = found && paths_equal(found->container, candidate);
        seen_[candidate] = is_container;
        if (is_container) break;  // shallower candidates were not looked at
    }
    return found;
}

std::optional<ArchivePath> ContainerSplitter::split_known(const Location& location) const {
    const auto candidates = container_candidates(location);
    if (candidates.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (std::size_t cut : candidates) {
        auto it = seen_.find(location.substr(0, cut));
        // A candidate stored as false, or not stored, does not end the search; a shallower one may
        // still be the container.
        if (it != seen_.end() && it->second) return split_at(location, cut);
    }
    return std::nullopt;
}

}  // namespace varnwick
