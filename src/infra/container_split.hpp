#pragma once
// Where a location runs into an archive or disk-image file. Names decide
// first (the container-kind table): a path through no container name needs
// no look at the disk at all. A path through one is checked on the disk by
// workers; what they found is remembered, so the interface thread can ask
// the same question without blocking on a slow disk.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "domain/place.hpp"
#include "infra/file_backends.hpp"

namespace varnwick {

enum class SplitProbe : std::uint8_t {
    // May ask the file system whether a candidate is a file (workers).
    Disk,
    // Answers from what earlier disk splits found; a candidate not seen yet
    // counts as no container. Never touches the disk (the interface thread).
    Known,
};

// The plain rule on the disk: the deepest prefix whose name is a browsable
// container and that exists as a file, links followed (a folder named
// photos.zip is never a container, a broken link neither).
std::optional<ArchivePath> split_local_container(std::string_view path);

// The one classification of a location, a local path split by the plain rule
// on the disk (workers, and code that has no file services at hand).
ClassifiedPlace place_on_disk(std::string_view location);

class ContainerSplitter {
public:
    explicit ContainerSplitter(std::shared_ptr<const ArchiveBackend> archive) : archive_(std::move(archive)) {}

    // Disk images on servers and shares ("d64+") split by their text; other
    // remote URLs, SMB servers and share paths never split.
    std::optional<ArchivePath> split(const Location& location, SplitProbe probe) const;

    // What a listing of a local folder saw of an entry whose name is a
    // container's: a file is one, a folder is not. The interface thread then
    // knows an archive row it never opened (a drop onto it adds to it).
    void remember_listed(std::string_view path, bool is_dir) const;

private:
    std::optional<ArchivePath> split_on_disk(const Location& location) const;
    std::optional<ArchivePath> split_known(const Location& location) const;

    std::shared_ptr<const ArchiveBackend> archive_;
    mutable std::mutex mutex_;
    // Candidate container path → whether it was a container file when last looked at.
    mutable std::unordered_map<std::string, bool> seen_;
};

}  // namespace varnwick
