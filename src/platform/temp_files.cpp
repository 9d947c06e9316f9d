#include "platform/temp_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "domain/file_name_check.hpp"
#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

constexpr std::string_view kTempMark = ".varnwick-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTempRandom = 6;
constexpr int kTempAttempts = 65536;

std::string random_suffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s(kTempRandom, 'A');
    for (char& c : s) c = kChars[pick(rng)];
    return s;
}

// Waits for the lock: the only other holder of a file this new is a sweeper.
// Where the file system keeps no locks, sweepers cannot lock either and
// leave every file alone.
void lock_new_file(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

// A sweeper that found the file between its creation and the lock above took
// it for the leftover of a killed writer and removed it; the writer then
// starts over with another name. So a sweeper need not spare young files.
bool still_named(int dirfd, const std::string& name, int fd) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<Fd> create_locked(int dirfd, const std::string& stem, std::uint32_t mode, std::string& name) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        name = stem + std::string(kTempMark) + random_suffix() + std::string(kTempEnd);
        Fd fd(::openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return error_from_errno(errno);
        }
        lock_new_file(fd.get());
        if (!still_named(dirfd, name, fd.get())) continue;
        return fd;
    }
    return error_from_errno(EEXIST);
}

std::string stem_of(std::string_view base) {
    // A long base name must not push the temporary name over the limit.
    const std::size_t overhead = 1 + kTempMark.size() + kTempRandom + kTempEnd.size();
    return "." + shorten_name(base, kHostNameByteLimit - overhead);
}

}  // namespace

bool is_temp_file_name(std::string_view name) {
    const std::size_t tail = kTempMark.size() + kTempRandom + kTempEnd.size();
    if (name.size() < 1 + tail || name.front() != '.') return false;
    std::string_view t = name.substr(name.size() - tail);
    if (t.substr(0, kTempMark.size()) != kTempMark || t.substr(t.size() - kTempEnd.size()) != kTempEnd) return false;
    for (char c : t.substr(kTempMark.size(), kTempRandom)) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

Result<TempFile> create_temp_file(const std::string& folder, std::string_view base, std::uint32_t mode) {
    if (has_nul(folder) || has_nul(base)) return error_from_errno(EINVAL);
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return error_from_errno(errno);
    std::string name;
    auto fd = create_locked(dir.get(), stem_of(base), mode, name);
    if (!fd) return std::move(fd).take_error();
    return TempFile{std::move(*fd), join_path(folder, name)};
}

Result<Fd> create_temp_file_at(int dirfd, std::string_view base, std::uint32_t mode, std::string& name) {
    if (has_nul(base)) return error_from_errno(EINVAL);
    return create_locked(dirfd, stem_of(base), mode, name);
}

std::size_t remove_stale_temp_files_at(int dirfd) {
    auto names = dir_names(dirfd);
    if (!names) return 0;
    std::size_t removed = 0;
    for (const std::string& name : *names) {
        if (!is_temp_file_name(name)) continue;
        Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a writer holds it
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // Only the file that was found unheld, not one renamed onto its name since.
        if (::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino) {
            continue;
        }
        if (::unlinkat(dirfd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::size_t remove_stale_temp_files(const std::string& folder) {
    if (has_nul(folder)) return 0;
    auto dir = open_dir(folder);
    if (!dir) return 0;
    return remove_stale_temp_files_at(dir->get());
}

namespace {

struct FolderState {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t sec = 0, nsec = 0, size = 0;
    bool operator==(const FolderState&) const = default;
};

// The folders as this process last left them.
struct SettledFolders {
    std::mutex mutex;
    std::vector<FolderState> states;
};
SettledFolders& settled() {
    static SettledFolders folders;
    return folders;
}
constexpr std::size_t kSettledKept = 64;

std::optional<FolderState> state_of(int dirfd) {
    struct stat st {};
    if (::fstat(dirfd, &st) != 0) return std::nullopt;
    // The size joins the time, which some file systems keep coarser than
    // the pace of writes.
    return FolderState{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec, static_cast<std::int64_t>(st.st_size)};
}

void remember(const FolderState& state) {
    SettledFolders& f = settled();
    std::lock_guard lock(f.mutex);
    std::erase_if(f.states, [&](const FolderState& s) { return s.dev == state.dev && s.ino == state.ino; });
    if (f.states.size() >= kSettledKept) f.states.erase(f.states.begin());
    f.states.push_back(state);
}

}  // namespace

namespace {

// How many writers of ours are at work in each folder (device, inode).
struct BusyFolders {
    std::mutex mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> writers;
};
BusyFolders& busy() {
    static auto* folders = new BusyFolders;  // never destroyed: writers may outlive statics
    return *folders;
}

}  // namespace

OwnWriterInFolder::OwnWriterInFolder(int dirfd) {
    struct stat st {};
    if (::fstat(dirfd, &st) != 0) return;
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
    counted_ = true;
    std::lock_guard lock(busy().mutex);
    ++busy().writers[{dev_, ino_}];
}

OwnWriterInFolder::~OwnWriterInFolder() {
    if (!counted_) return;
    std::lock_guard lock(busy().mutex);
    auto it = busy().writers.find({dev_, ino_});
    if (it != busy().writers.end() && --it->second <= 0) busy().writers.erase(it);
}

void sweep_stale_temp_files(int dirfd) {
    const auto now = state_of(dirfd);
    if (now) {
        {
            SettledFolders& f = settled();
            std::lock_guard lock(f.mutex);
            if (std::find(f.states.begin(), f.states.end(), *now) != f.states.end()) return;
        }
        std::lock_guard lock(busy().mutex);
        if (busy().writers.count({now->dev, now->ino})) return;
    }
    remove_stale_temp_files_at(dirfd);
    note_own_change(dirfd);
}

void note_own_change(int dirfd) {
    if (auto state = state_of(dirfd)) remember(*state);
}

}  // namespace varnwick::platform
