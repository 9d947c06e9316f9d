/*
 * Connects the remote dispatch to the MTP code by unpacking each RemoteHandle into its server and
 * path and passing the call on. The class has no fields, so what lasts between calls lives in the
 * functions it calls or in the readers and writers it hands out.
 */
#include "infra/mtp/mtp_remote_client.hpp"

#include "infra/mtp/mtp_devices.hpp"
#include "infra/mtp/mtp_items.hpp"
#include "infra/mtp/mtp_streams.hpp"

namespace varnwick {
namespace {

class MtpRemoteClient final : public RemoteClient {
public:
    Result<RemoteHandle> open(const RemoteServer& server, const std::string& path) const override {
        return mtp_open_device(server, path);
    }
    bool is_connected(const RemoteServer& server) const override { return mtp_is_connected(server); }
    Result<RemoteListing> list(const RemoteHandle& folder, const CancelFlag& cancel) const override {
        return mtp_list(folder.server, folder.path, cancel);
    }
    RemoteMetadata metadata(const RemoteHandle& item) const override { return mtp_metadata(item.server, item.path); }
    // Only the server of `from` is passed on, so both handles must name the same device.
    Status rename(const RemoteHandle& from, const RemoteHandle& to) const override {
        return mtp_rename(from.server, from.path, to.path);
    }
    // The last argument tells mtp_remove to expect a folder; remove_file passes false, and a
    // mismatch is refused.
    Status remove_dir(const RemoteHandle& folder) const override {
        return mtp_remove(folder.server, folder.path, true);
    }
    Status remove_file(const RemoteHandle& file) const override { return mtp_remove(file.server, file.path, false); }
    Status make_dir(const RemoteHandle& folder) const override { return mtp_make_dir(folder.server, folder.path); }
    Result<RemoteReaderPtr> open_reader(const RemoteHandle& file) const override { return mtp_open_reader(file); }
    // The caller decided to write this path; an older file goes only once the
    // new one is complete.
    Result<RemoteWriterPtr> open_writer(const RemoteHandle& file) const override { return mtp_open_writer(file, true); }
    std::optional<VolumeSpace> free_space(const RemoteHandle& folder) const override {
        return mtp_free_space(folder.server, folder.path);
    }
};

}  // namespace

const RemoteClient& mtp_remote_client() {
    // Built on the first call, and shared by all callers from then on.
    static const MtpRemoteClient client;
    return client;
}

}  // namespace varnwick
