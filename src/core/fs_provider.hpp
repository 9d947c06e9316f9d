#pragma once
// The one interface through which the core reads any kind of folder: local
// disks, This PC, archives and disk images, SMB servers and remote servers.
// The core never touches a file system itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/repaint.hpp"
#include "domain/file_entry.hpp"
#include "domain/message.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct VolumeSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool operator==(const VolumeSpace&) const = default;
};

struct FolderSize {
    std::uint64_t bytes = 0;    // saturates instead of wrapping
    std::uint64_t skipped = 0;  // unreadable items, folders that failed, links
    bool operator==(const FolderSize&) const = default;
};

// a + b, stopping at the largest value.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The entries of an earlier listing of a folder, offered to its next listing:
// an item that shows exactly as before is taken over instead of made again.
class EarlierEntries {
public:
    virtual ~EarlierEntries() = default;
    // The position of the entry with this os_name, if there is one.
    virtual std::optional<std::uint32_t> find(std::string_view os_name) const = 0;
    virtual const FileEntry& at(std::uint32_t position) const = 0;
};

// A folder listing that may take entries over from an earlier one.
struct SharingListing {
    // Marks an item of `items` as a position in the earlier listing.
    static constexpr std::uint32_t kEarlier = std::uint32_t{1} << 31;

    std::vector<FileEntry> fresh;  // the entries made anew
    // The listed items in order: a position in `fresh`, or kEarlier | a
    // position in the earlier listing.
    std::vector<std::uint32_t> items;

    void add_fresh(FileEntry e) {
        items.push_back(static_cast<std::uint32_t>(fresh.size()));
        fresh.push_back(std::move(e));
    }
    void add_earlier(std::uint32_t position) { items.push_back(kEarlier | position); }
};

// Safe to call from any thread, from several at once.
class FsProvider {
public:
    virtual ~FsProvider() = default;

    // Never uses the FTP listing cache, neither to answer nor to store.
    virtual Result<std::vector<FileEntry>> list_folder_fresh(const Location& location,
                                                             const CancelFlag& cancel) const = 0;
    // May answer an FTP folder from the listing cache unless `refresh`.
    virtual Result<std::vector<FileEntry>> list_folder(const Location& location, const CancelFlag& cancel,
                                                       bool refresh) const = 0;
    // list_folder for a folder listed before: entries of `earlier` may stand
    // for items that show exactly as they did. This one makes every entry anew.
    virtual Result<SharingListing> list_folder_sharing(const Location& location, const CancelFlag& cancel, bool refresh,
                                                       const EarlierEntries& earlier) const;
    // Nothing when the path cannot be read.
    virtual std::optional<EntryInfo> metadata(const Location& path) const = 0;
    // Nothing when the location opens as a folder, else why not.
    virtual std::optional<Message> check_folder(const Location& location) const = 0;
    // The roots of This PC.
    virtual std::vector<Location> list_drives() const = 0;
    virtual std::optional<VolumeSpace> volume_space(const Location& location) const = 0;
    // Nothing when cancelled.
    virtual std::optional<FolderSize> folder_size(const Location& location, const CancelFlag& cancel) const = 0;
    // The name This PC shows for one of its roots.
    virtual std::string drive_name(const Location& root) const { return location_name(root); }
};

using SharedFsProvider = std::shared_ptr<const FsProvider>;

// A running folder watch; destroying it stops the watching.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

// Starts watching a location; the handler runs on the watcher's own thread for
// every change. Nothing when the location is not watched or cannot be.
class FolderWatchStarter {
public:
    virtual ~FolderWatchStarter() = default;
    virtual std::unique_ptr<FolderWatch> folder_watch_start(const Location& location,
                                                            std::function<void()> on_change) const = 0;
};

// Made once by the application and copied into every panel.
struct PanelServices {
    SharedFsProvider provider;
    RepaintNotifier repaint;
    std::shared_ptr<const FolderWatchStarter> watch_starter;  // null: nothing is watched
};

}  // namespace varnwick
