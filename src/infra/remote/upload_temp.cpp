#include "infra/remote/upload_temp.hpp"

#include <fmt/format.h>

#include <mutex>
#include <random>
#include <set>

#include "domain/file_entry.hpp"
#include "domain/message.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kLongestName = 255;
constexpr std::size_t kTagDigits = 8;
constexpr std::string_view kSuffix = ".part";

bool is_tag(std::string_view text) {
    if (text.size() != kTagDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string folder_key(const RemoteHandle& folder) {
    return fmt::format("{}\n{}\n{}\n{}\n{}", static_cast<int>(folder.kind), folder.server.user, folder.server.host,
                       folder.server.port, folder.path);
}

std::string parent_path(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

struct SweepBook {
    std::mutex mutex;
    std::set<std::string> swept;        // folder keys
    std::set<std::string> left;         // folder key + "\n" + name
    std::multiset<std::string> in_use;  // the same, while their uploads run
};

SweepBook& book() {
    static auto* b = new SweepBook;  // used by job threads until the process ends
    return *b;
}

std::string file_key(const RemoteHandle& file) {
    RemoteHandle folder = file;
    folder.path = parent_path(file.path);
    return folder_key(folder) + "\n" + file.path.substr(file.path.rfind('/') + 1);
}

}  // namespace

std::string upload_temp_tag() {
    thread_local std::mt19937 random{std::random_device{}()};
    return fmt::format("{:08x}", random());
}

std::string upload_temp_name(std::string_view name, std::string_view tag) {
    std::string full = fmt::format(".{}.{}{}", name, tag, kSuffix);
    if (full.size() <= kLongestName) return full;
    return fmt::format(".{}{}", tag, kSuffix);
}

bool is_upload_temp_name(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
    const std::string_view body = name.substr(1, name.size() - 1 - kSuffix.size());
    const auto dot = body.rfind('.');
    const std::string_view tag = dot == std::string_view::npos ? body : body.substr(dot + 1);
    if (dot != std::string_view::npos && dot == 0) return false;  // "..{tag}.part"
    return is_tag(tag);
}

bool is_swept_temp_name(std::string_view name) {
    return is_upload_temp_name(name) || platform::is_temp_file_name(name);
}

UploadTempInUse::UploadTempInUse(const RemoteHandle& file) : key_(file_key(file)) {
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.in_use.insert(key_);
}

UploadTempInUse::~UploadTempInUse() {
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    if (auto it = b.in_use.find(key_); it != b.in_use.end()) b.in_use.erase(it);
}

void upload_temp_sweep(const RemoteClient& client, const RemoteHandle& folder, std::string_view fresh_name) {
    const std::string key = folder_key(folder);
    SweepBook& b = book();
    {
        std::lock_guard lock(b.mutex);
        if (!b.swept.insert(key).second) return;
    }
    // The client's own listing: a name elsewhere in the folder that no
    // place can hold must not keep our files there.
    auto listed = client.list(folder, CancelFlag());
    if (!listed) {
        std::lock_guard lock(b.mutex);
        b.swept.erase(key);
        return;
    }
    const auto& entries = listed->entries;
    const RemoteEntry* fresh =
        find_by_exact_name(entries, fresh_name, [](const RemoteEntry& e) -> const std::string& { return e.name; });
    // The server's clock now, as it stamped the file just written.
    constexpr FileTime kSilentTicks = kUploadTempSilentSeconds * 10'000'000;
    const bool have_now = fresh != nullptr && fresh->info.modified.has_value();
    const FileTime silent_before = have_now ? fresh->info.modified.value() - kSilentTicks : FileTime{0};
    for (const auto& entry : entries) {
        if (entry.info.is_dir || !is_swept_temp_name(entry.name)) continue;
        const std::string item = key + "\n" + entry.name;
        bool noted = false;
        {
            std::lock_guard lock(b.mutex);
            if (b.in_use.count(item) != 0) continue;
            noted = b.left.erase(item) != 0;
        }
        const bool silent = have_now && entry.info.modified && *entry.info.modified < silent_before;
        if (noted || silent) (void)client.remove_file(remote_child(folder, entry.name));
    }
}

void upload_temp_folder_made(const RemoteHandle& folder) {
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.swept.insert(folder_key(folder));
}

void upload_temp_left_behind(const RemoteHandle& file) {
    RemoteHandle folder = file;
    folder.path = parent_path(file.path);
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.left.insert(file_key(file));
    b.swept.erase(folder_key(folder));
}

std::string upload_aside_name(std::string_view name, std::string_view tag) {
    std::string full = fmt::format(".{}.{}.old", name, tag);
    if (full.size() <= kLongestName) return full;
    return fmt::format(".{}.old", tag);
}

Status upload_replace_aside(const std::string& temp, const std::string& target, const ReplaceSteps& steps) {
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    const std::string aside_name = upload_aside_name(name, upload_temp_tag());
    const std::string aside = folder + "/" + aside_name;
    if (Status moved = steps.rename(target, aside); !moved) {
        return Error(moved.error().kind,
                     msg("The server refused the rename that replaces “{}”; the old file was kept: {}", name,
                         moved.error().message));
    }
    Status placed = steps.rename(temp, target);
    if (placed) {
        (void)steps.remove(aside);
        return {};
    }
    if (steps.rename(aside, target)) {
        return Error(placed.error().kind,
                     msg("The server refused the rename that replaces “{}”; the old file was kept: {}", name,
                         placed.error().message));
    }
    return Error(placed.error().kind,
                 msg("The old content of “{}” is kept as “{}”: {}", name, aside_name, placed.error().message));
}

}  // namespace varnwick
