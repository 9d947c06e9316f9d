/*
 * Adapts the free archive functions to the ArchiveBackend interface, so that a provider can reach
 * them through a pointer; the adapter itself holds no state.
 */
#include "infra/archive/archive_backend.hpp"

#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_path.hpp"

namespace varnwick {
namespace {

class Backend final : public ArchiveBackend {
public:
    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        // The namespace qualifier is needed here and in the methods below: a plain call would find
        // the member of the same name first and not the free function.
        return varnwick::archive_split_path(location);
    }
    Result<std::vector<FileEntry>> archive_list_folder(const Location& location,
                                                       const CancelFlag& cancel) const override {
        return varnwick::archive_list_folder(location, cancel);
    }
    std::optional<EntryInfo> archive_path_metadata(const Location& location) const override {
        return varnwick::archive_path_metadata(location);
    }
    Result<std::uint64_t> archive_member_size(const Location& location) const override {
        return varnwick::archive_member_size(location);
    }
    std::optional<ArchivePath> archive_editable_target(const Location& location) const override {
        auto target = varnwick::archive_editable_target(location);
        if (!target) return std::nullopt;
        // Only the first part of the target is passed on; the interface has no place for the
        // second.
        return std::move(target->first);
    }
};

}  // namespace

std::shared_ptr<const ArchiveBackend> make_archive_backend() { return std::make_shared<Backend>(); }

}  // namespace varnwick
