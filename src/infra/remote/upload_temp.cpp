#include "infra/remote/upload_temp.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <random>
#include <set>

#include "domain/file_entry.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kLongestName = 255;
constexpr std::size_t kTagDigits = 8;
constexpr std::string_view kSuffix = ".part";
constexpr std::int64_t kStaleSeconds = 24 * 60 * 60;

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
    std::set<std::string> swept;  // folder keys
    std::set<std::string> left;   // folder key + "\n" + name
};

SweepBook& book() {
    static auto* b = new SweepBook;  // used by job threads until the process ends
    return *b;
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

void upload_temp_sweep(const RemoteHandle& folder) {
    const std::string key = folder_key(folder);
    SweepBook& b = book();
    {
        std::lock_guard lock(b.mutex);
        if (!b.swept.insert(key).second) return;
    }
    auto listed = remote_list(folder, CancelFlag());
    if (!listed) {
        std::lock_guard lock(b.mutex);
        b.swept.erase(key);
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const FileTime stale_before =
        file_time_from_unix(std::chrono::duration_cast<std::chrono::seconds>(now).count() - kStaleSeconds);
    for (const auto& entry : listed->entries) {
        if (entry.info.is_dir || !is_upload_temp_name(entry.name)) continue;
        bool noted = false;
        {
            std::lock_guard lock(b.mutex);
            noted = b.left.erase(key + "\n" + entry.name) != 0;
        }
        const bool stale = entry.info.modified && *entry.info.modified < stale_before;
        if (noted || stale) (void)remote_remove_file(remote_child(folder, entry.name));
    }
}

void upload_temp_left_behind(const RemoteHandle& file) {
    RemoteHandle folder = file;
    folder.path = parent_path(file.path);
    const std::string key = folder_key(folder);
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.left.insert(key + "\n" + name);
    b.swept.erase(key);
}

}  // namespace varnwick
