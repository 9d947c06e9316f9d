#pragma once
// Folder sizes computed on demand, one folder after the other on a background
// thread, and the sizes a panel keeps so that a refresh shows them again.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/fs_provider.hpp"

namespace varnwick {

struct FolderSizeResult {
    std::string os_name;
    FolderSize size;
};

struct FolderSizes {
    Receiver<FolderSizeResult> receiver;  // valid while a computation runs
    std::unordered_map<std::string, FolderSize> cache;
    // Folders still to answer, with how many answers each still owes (a
    // folder asked for twice answers twice).
    std::unordered_map<std::string, std::size_t> pending;
    CancelFlag cancel;
    // Changes with every change of the cache.
    std::uint64_t version = 0;

    FolderSizes() = default;
    FolderSizes(FolderSizes&& o) noexcept;
    FolderSizes& operator=(FolderSizes&& o) noexcept;
    FolderSizes(const FolderSizes&) = delete;
    FolderSizes& operator=(const FolderSizes&) = delete;
    ~FolderSizes();  // stops the running computation

    bool running() const { return receiver.valid(); }
};

void folder_sizes_start(FolderSizes& sizes, std::vector<std::string> folders, const PanelServices& services);
// What arrived since the last call, in arrival order; also cached. Never waits.
std::vector<FolderSizeResult> folder_sizes_take(FolderSizes& sizes);
void folder_sizes_cancel(FolderSizes& sizes);
void folder_sizes_reset(FolderSizes& sizes);

}  // namespace varnwick
