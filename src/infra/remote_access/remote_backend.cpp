/*
 * Adapts the free functions of the remote layer to the RemoteBackend interface. The class holds no
 * state, so one shared const object can serve its callers; each method passes its arguments on,
 * except remote_list_fresh, which opens the location first and then lists the handle.
 */
#include "infra/remote_access/remote_backend.hpp"

#include "infra/mtp/mtp_devices.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"

namespace varnwick {
namespace {

class RemoteFolderBackend final : public RemoteBackend {
public:
    Result<std::vector<FileEntry>> remote_list_fresh(const Location& location,
                                                     const CancelFlag& cancel) const override {
        auto handle = remote_open(location);
        // The error is moved out because the two results carry different value types and cannot be
        // returned for one another.
        if (!handle) return std::move(handle).take_error();
        return remote_list_file_entries(*handle, cancel);
    }
    Result<std::vector<FileEntry>> remote_list_folder(const Location& location, const CancelFlag& cancel,
                                                      bool refresh) const override {
        // The varnwick:: prefix is needed here and in the methods below: the member hides the free
        // function of the same name, so an unqualified call would find the member instead.
        return varnwick::remote_list_folder(location, cancel, refresh);
    }
    std::optional<EntryInfo> remote_metadata(const Location& location) const override {
        return varnwick::remote_metadata(location);
    }
    std::optional<Message> remote_check_folder(const Location& location) const override {
        return varnwick::remote_check_folder(location);
    }
    std::optional<VolumeSpace> remote_free_space(const Location& location) const override {
        return varnwick::remote_free_space(location);
    }
    std::optional<FolderSize> remote_folder_size(const Location& location, const CancelFlag& cancel) const override {
        return varnwick::remote_folder_size(location, cancel);
    }
    std::vector<Location> mtp_device_roots() const override { return varnwick::mtp_device_roots(); }
    void mtp_refresh_devices() const override { varnwick::mtp_refresh_devices(); }
    bool server_is_connected(const RemoteServer& server) const override {
        return varnwick::server_is_connected(server);
    }
};

}  // namespace

std::shared_ptr<const RemoteBackend> remote_backend_new() { return std::make_shared<RemoteFolderBackend>(); }

}  // namespace varnwick
