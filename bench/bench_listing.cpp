// Listing folders of 100,000 and 1,000,000 files on tmpfs side by side with
// `find DIR -maxdepth 1 -printf '%f\t%s\t%T@\n'`, which also prints every
// name, size and time. Each round runs both, in alternating order, after a
// warm-up pair that is not counted; every name, size and modification time
// the provider gives is checked against find's. Also: the whole listing
// thread of a panel (reading, sorting, preparing the take-in) against find,
// and the memory a panel holds for such a folder and at the peak of its
// refresh, with the folder unchanged and with a few hundred files added,
// removed and touched before the refresh. Goals: the provider within 1.1x
// of find; at most 400 bytes per entry at the peak.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include "core/folder_listing.hpp"
#include "core/panel.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/services/file_services.hpp"

namespace {

using namespace varnwick;
using Clock = std::chrono::steady_clock;

// One folder per size for the whole run, on tmpfs when the machine has one.
// Sizes are set with ftruncate, so the files take no pages.
class BigFolder {
public:
    static const BigFolder& of(std::size_t count) {
        static std::map<std::size_t, std::unique_ptr<BigFolder>> folders;
        auto& slot = folders[count];
        if (!slot) slot.reset(new BigFolder(count));
        return *slot;
    }
    ~BigFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        std::filesystem::remove(path + ".find", ec);
    }
    std::string path;
    std::size_t count;

private:
    explicit BigFolder(std::size_t n) : count(n) {
        std::string base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
        static const char* kExt[] = {".txt", ".jpg", ".c", ".zip", ".mp3", ""};
        for (std::size_t i = 0; i < n; ++i) {
            std::string name = path + "/file" + std::to_string(i * 7919 % n) + kExt[i % 6];
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(i % 5000)) != 0) std::abort();
            ::close(fd);
        }
    }
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double run_find(const BigFolder& folder) {
    const std::string cmd =
        "find '" + folder.path + "' -mindepth 1 -maxdepth 1 -printf '%f\\t%s\\t%T@\\n' > '" + folder.path + ".find'";
    const auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return seconds_since(t);
}

// find's time with 100 ns ticks, as the entries keep it: "seconds.fraction".
std::string find_time(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos) return text + ".0000000";
    return text.substr(0, dot + 8);
}

std::string entry_time(const FileEntry& e) {
    if (!e.modified) return "-";
    const UnixTime t = unix_time_from_file_time(*e.modified);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%07u", t.seconds, t.nanoseconds / 100);
    return buf;
}

// Every name, size and time of the listing against find's output; the
// number of disagreements (a missing or extra name counts once).
std::size_t disagreements(const BigFolder& folder, const std::vector<FileEntry>& entries) {
    std::unordered_map<std::string, std::pair<std::string, std::string>> found;
    std::ifstream in(folder.path + ".find");
    std::string line;
    while (std::getline(in, line)) {
        const auto a = line.find('\t');
        const auto b = line.find('\t', a + 1);
        found[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), find_time(line.substr(b + 1))};
    }
    std::size_t bad = found.size() > entries.size() ? found.size() - entries.size() : 0;
    for (const FileEntry& e : entries) {
        auto it = found.find(e.os_name.substr(folder.path.size() + 1));
        if (it == found.end() || it->second.first != std::to_string(e.size) || it->second.second != entry_time(e))
            ++bad;
    }
    return bad;
}

// Runs `ours` (seconds, or negative on failure) and find side by side in
// alternating order after an uncounted warm-up pair; reports the ratio.
template <class Ours>
void run_paired(benchmark::State& state, const BigFolder& folder, Ours ours) {
    run_find(folder);
    ours();
    double find_s = 0;
    double ours_s = 0;
    bool ours_first = false;
    for (auto _ : state) {
        ours_first = !ours_first;
        double a = 0;
        double b = 0;
        if (ours_first) {
            a = ours();
            b = run_find(folder);
        } else {
            b = run_find(folder);
            a = ours();
        }
        if (a < 0 || b < 0) {
            state.SkipWithError("the listing failed or disagrees with find");
            break;
        }
        ours_s += a;
        find_s += b;
        state.SetIterationTime(a);
    }
    state.counters["find_ms"] = 1000 * find_s / static_cast<double>(state.iterations());
    state.counters["ratio"] = find_s > 0 ? ours_s / find_s : 0;
}

void BM_ProviderAgainstFind(benchmark::State& state) {
    const BigFolder& folder = BigFolder::of(static_cast<std::size_t>(state.range(0)));
    LocalFsProvider provider;
    run_paired(state, folder, [&] {
        const auto t = Clock::now();
        auto listed = provider.list_folder(folder.path, CancelFlag(), false);
        const double s = seconds_since(t);
        if (!listed || disagreements(folder, *listed) != 0) return -1.0;
        return s;
    });
}
BENCHMARK(BM_ProviderAgainstFind)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("files")
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// Everything a panel's listing thread does: reading, dropping hidden
// entries, counting, sorting and preparing the take-in.
void BM_ListingThreadAgainstFind(benchmark::State& state) {
    const BigFolder& folder = BigFolder::of(static_cast<std::size_t>(state.range(0)));
    LocalFsProvider provider;
    ListingRequest req;
    req.kind = ListingRequest::Folder{folder.path};
    const TakeInBasis basis;
    run_paired(state, folder, [&] {
        const auto t = Clock::now();
        ListingResult r = read_location(provider, req, CancelFlag());
        r.prepared = prepare_listing(r.entries, ViewOrder{r.order, req.sort_key, true, true}, basis);
        const double s = seconds_since(t);
        return r.error || r.file_count != folder.count ? -1.0 : s;
    });
}
BENCHMARK(BM_ListingThreadAgainstFind)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("files")
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

long status_kb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// Resets the peak resident size the kernel keeps for this process.
bool reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return static_cast<bool>(f.flush());
}

void wait_listing(Panel& p) {
    while (p.listing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        panel_poll(p, false);
    }
}

// Bytes per entry: what a panel holds for the folder, and the peak while it
// refreshes it (the old entries stay on screen until the new ones are in).
// Files made, touched and removed around a refresh, so that the refresh
// shares most entries but not all; the folder is left as it was.
class FolderChanges {
public:
    FolderChanges(const BigFolder& folder, bool wanted) : folder_(folder), wanted_(wanted) {
        if (wanted_) make("gone");
    }
    // Between the listing and the refresh.
    void apply() {
        if (!wanted_) return;
        remove("gone");
        make("new");
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        for (std::size_t i = 0; i < kEach; ++i) {
            const std::string name = folder_.path + "/file" + std::to_string(i * 977 % folder_.count);
            for (const char* ext : {".txt", ".jpg", ".c", ".zip", ".mp3", ""})
                ::utimensat(AT_FDCWD, (name + ext).c_str(), times, 0);
        }
    }
    ~FolderChanges() {
        if (wanted_) remove("new");
    }

private:
    static constexpr std::size_t kEach = 100;
    void make(const char* kind) const {
        for (std::size_t i = 0; i < kEach; ++i) {
            int fd = ::open(name(kind, i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
    }
    void remove(const char* kind) const {
        for (std::size_t i = 0; i < kEach; ++i) ::unlink(name(kind, i).c_str());
    }
    std::string name(const char* kind, std::size_t i) const {
        return folder_.path + "/" + kind + std::to_string(i) + ".txt";
    }
    const BigFolder& folder_;
    bool wanted_;
};

void BM_PanelMemoryPerEntry(benchmark::State& state) {
    const BigFolder& folder = BigFolder::of(static_cast<std::size_t>(state.range(0)));
    FileServices services = fs_services_create(RepaintNotifier());
    services.watch_starter = nullptr;
    double held = 0;
    double peak = 0;
    double shared = 0;
    for (auto _ : state) {
        FolderChanges changes(folder, state.range(1) != 0);
        // Freed lists go on threads of their own: let them finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long base = status_kb("VmRSS");
        Panel p = panel_new(folder.path, false, services);
        wait_listing(p);
        const long listed = status_kb("VmRSS");
        changes.apply();
        if (!reset_peak()) state.SkipWithError("cannot reset the peak");
        panel_refresh(p);
        wait_listing(p);
        const long top = status_kb("VmHWM");
        const double n = static_cast<double>(p.entries.size());
        held = 1024.0 * static_cast<double>(listed - base) / n;
        peak = 1024.0 * static_cast<double>(top - base) / n;
        // Entries that live outside the refresh's own block are shared.
        const EntryStore& store = p.entries.store();
        const EntryBlock& own = *store.own;
        std::size_t taken_over = 0;
        for (const FileEntry* e : store.listed) taken_over += e < own.data() || e >= own.data() + own.size();
        shared = static_cast<double>(taken_over) / n;
    }
    state.counters["held_bytes_per_entry"] = held;
    state.counters["peak_bytes_per_entry"] = peak;
    state.counters["shared_fraction"] = shared;
}
// The second argument: 1 when a few hundred files change before the refresh.
BENCHMARK(BM_PanelMemoryPerEntry)
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"files", "changed"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
