/*
 * Serves SMB shares to the file-system provider by turning the results of the SMB client into file
 * entries. A server location lists its shares through smb_share_entries, and a folder location
 * lists the items inside a share. Free space and folder size go to the folder services shared with
 * the other remote protocols. The backend object has no state of its own.
 */
#include "infra/remote_access/smb_backend.hpp"

#include "domain/file_name_check.hpp"
#include "domain/language.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/shared_text.hpp"
#include "infra/remote_access/folder_services.hpp"

namespace varnwick {
namespace {

Error interrupted() { return Error(ErrorKind::Interrupted, msg("Cancelled")); }

class LibSmbBackend final : public SmbBackend {
public:
    Result<std::vector<FileEntry>> smb_list_shares(const Location& location, const CancelFlag& cancel) const override {
        const auto server = smb_server_of(location);
        if (!server) return Error(ErrorKind::InvalidInput, std::string());
        // The flag is looked at once, before the request: a listing already under way is not
        // stopped by it. smb_list_folder follows the same rule.
        if (cancel.is_cancelled()) return interrupted();
        auto shares = smb_list_server(*server);
        if (!shares) return std::move(shares).take_error();
        return smb_share_entries(*server, shares.value());
    }

    Result<std::vector<FileEntry>> smb_list_folder(const Location& location, const CancelFlag& cancel) const override {
        if (cancel.is_cancelled()) return interrupted();
        auto items = smb_list_dir(location);
        if (!items) return std::move(items).take_error();
        std::vector<FileEntry> entries;
        for (auto& item : items.value()) {
            // check_file_name answers with a problem or nothing, so a true result means the name
            // is not usable. Such an item is left out and the rest of the folder is still listed.
            if (check_file_name(item.name)) continue;
            std::string os_name = path_join(location, item.name);
            entries.push_back(entry_from_info(item.name, item.name, std::move(os_name), item.info));
        }
        return entries;
    }

    std::optional<EntryInfo> smb_metadata(const Location& path) const override {
        auto info = smb_stat(path);
        if (!info) return std::nullopt;
        return info.value();
    }

    std::optional<Message> smb_check_folder(const Location& location) const override {
        auto info = smb_stat(location);
        // An empty return means the folder is fine, so a failed lookup has to hand back its
        // message rather than nullopt.
        if (!info) return info.error().message;
        if (!info->is_dir) return msg("Not a folder");
        return std::nullopt;
    }

    std::optional<VolumeSpace> smb_volume_space(const Location& location) const override {
        return remote_free_space(location);
    }

    std::optional<FolderSize> smb_folder_size(const Location& location, const CancelFlag& cancel) const override {
        return remote_folder_size(location, cancel);
    }
};

}  // namespace

std::vector<FileEntry> smb_share_entries(const std::string& server, const std::vector<SmbShareInfo>& shares) {
    std::vector<FileEntry> out;
    for (const auto& share : shares) {
        if (!share.disk || check_file_name(share.name)) continue;
        // The second argument is the full share path: server "nas" with share "docs" gives
        // \\nas\docs, which is the form the folder methods take as a location.
        FileEntry e = drive_entry(share.name, "\\\\" + server + "\\" + share.name, 0);
        e.type_text = shared_text(tr(Language::English, "Network Share"));
        e.hidden = share.name.ends_with('$');
        out.push_back(std::move(e));
    }
    return out;
}

std::shared_ptr<const SmbBackend> smb_backend_new() { return std::make_shared<LibSmbBackend>(); }

}  // namespace varnwick
