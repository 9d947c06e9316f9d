/*
 * Computes folder sizes on one worker at a time and keeps the answers in a cache. Starting cancels
 * the run before it, marks the folders as pending and launches the worker. The owner then calls
 * folder_sizes_take repeatedly to move arrived sizes into the cache, until nothing is pending and
 * the receiver closes.
 */
#include "core/folder_sizes.hpp"

#include "core/worker.hpp"

namespace varnwick {

FolderSizes::FolderSizes(FolderSizes&& o) noexcept
    : receiver(std::move(o.receiver)),
      cache(std::move(o.cache)),
      pending(std::move(o.pending)),
      cancel(o.cancel),
      version(o.version) {
    o.cancel = CancelFlag();  // the moved-from record must not stop our worker
}

FolderSizes& FolderSizes::operator=(FolderSizes&& o) noexcept {
    if (this != &o) {
        // The run being replaced must stop before its flag is overwritten.
        cancel.cancel();
        receiver = std::move(o.receiver);
        cache = std::move(o.cache);
        pending = std::move(o.pending);
        cancel = o.cancel;
        version = o.version;
        o.cancel = CancelFlag();
    }
    return *this;
}

FolderSizes::~FolderSizes() { cancel.cancel(); }

// Leaves the cache alone, so sizes already known stay available.
void folder_sizes_cancel(FolderSizes& sizes) {
    sizes.cancel.cancel();
    sizes.receiver.close();
    sizes.pending.clear();
}

void folder_sizes_reset(FolderSizes& sizes) {
    folder_sizes_cancel(sizes);
    // Clearing an empty cache changes nothing, so the version stays.
    if (!sizes.cache.empty()) ++sizes.version;
    sizes.cache.clear();
}

void folder_sizes_start(FolderSizes& sizes, std::vector<std::string> folders, const PanelServices& services) {
    folder_sizes_cancel(sizes);
    if (folders.empty()) return;
    ++sizes.version;
    for (const auto& f : folders) {
        sizes.cache.erase(f);
        // The folders {a, a, b} give a count of 2 for a and 1 for b.
        ++sizes.pending[f];
    }
    // The old flag is already cancelled and would stop the new worker at once.
    sizes.cancel = CancelFlag();
    auto channel = make_channel<FolderSizeResult>();
    auto body = [sender = std::move(channel.sender), folders = std::move(folders), provider = services.provider,
                 cancel = sizes.cancel, repaint = services.repaint] {
        for (const auto& folder : folders) {
            auto size = provider->folder_size(folder, cancel);
            // No size means cancelled, so the remaining folders are not tried.
            if (!size) return;
            if (!sender.send(FolderSizeResult{folder, *size})) return;
            repaint();
        }
    };
    auto thread = spawn_worker("varnwick-sizes", kDefaultWorkerStack, std::move(body));
    if (!thread) {
        // Nothing runs: the panel stays usable and the folders keep size 0.
        sizes.pending.clear();
        return;
    }
    finish_in_background(std::move(*thread));
    // Set only once the thread exists, so running() stays false after a failed start.
    sizes.receiver = std::move(channel.receiver);
}

std::vector<FolderSizeResult> folder_sizes_take(FolderSizes& sizes) {
    std::vector<FolderSizeResult> out;
    if (!sizes.receiver.valid()) return out;
    for (;;) {
        FolderSizeResult r;
        RecvStatus st = sizes.receiver.try_recv(r);
        if (st == RecvStatus::Value) {
            auto it = sizes.pending.find(r.os_name);
            // A folder asked for twice stays pending until its second answer.
            if (it != sizes.pending.end() && --it->second == 0) sizes.pending.erase(it);
            sizes.cache[r.os_name] = r.size;
            ++sizes.version;
            out.push_back(std::move(r));
            continue;
        }
        // A worker that ended (finished, cancelled or failed) owes nothing more.
        if (st == RecvStatus::Disconnected) sizes.pending.clear();
        break;
    }
    // Makes running() false. While answers are owed, the receiver stays open for the next call.
    if (sizes.pending.empty()) sizes.receiver.close();
    return out;
}

}  // namespace varnwick
