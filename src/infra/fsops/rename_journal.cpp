#include "infra/fsops/rename_journal.hpp"

#include <atomic>
#include <sstream>

#include <fmt/format.h>

#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kPrefix = ".varnwick-rename-";
constexpr std::string_view kSuffix = ".journal";
constexpr std::string_view kDraft = "-draft";
constexpr std::string_view kHeader = "varnwick rename journal 1";

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Raw names as hexadecimal: a name may hold any byte but "/" and NUL.
std::string serialise(const std::vector<RenameJournalEntry>& entries) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& e : entries) {
        out += fmt::format("{} {} {} {} {}\n", hex(e.original), hex(e.temp), hex(e.target), e.identity.dev,
                           e.identity.ino);
    }
    return out;
}

std::optional<std::vector<RenameJournalEntry>> parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    std::vector<RenameJournalEntry> entries;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string original, temp, target;
        RenameJournalEntry e;
        if (!(fields >> original >> temp >> target >> e.identity.dev >> e.identity.ino)) return std::nullopt;
        auto o = unhex(original), t = unhex(temp), g = unhex(target);
        if (!o || !t || !g || o->empty() || t->empty() || g->empty()) return std::nullopt;
        for (const std::string* name : {&*o, &*t}) {
            if (name->find('/') != std::string::npos || *name == "." || *name == "..") return std::nullopt;
        }
        e.original = std::move(*o);
        e.temp = std::move(*t);
        e.target = std::move(*g);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool same_file(const std::string& path, const platform::FileIdentity& identity) {
    auto id = platform::file_identity(path, platform::Follow::No);
    return id.ok() && *id == identity;
}

// Every item of the journal back under its old name; true when all are.
bool put_back(const std::string& folder, const std::vector<RenameJournalEntry>& entries) {
    auto at = [&](const std::string& name) { return platform::join_path(folder, name); };
    // Items that reached their new name first go back to their temporary
    // name, so that a chain frees the old names in any order.
    for (const auto& e : entries) {
        if (!platform::name_exists(at(e.temp)) && same_file(e.target, e.identity))
            (void)platform::rename_noreplace(e.target, at(e.temp));
    }
    bool all = true;
    for (const auto& e : entries) {
        if (platform::name_exists(at(e.temp)) && !platform::rename_noreplace(at(e.temp), at(e.original)).ok())
            all = false;
        if (!same_file(at(e.original), e.identity)) all = false;
    }
    return all;
}

}  // namespace

bool is_rename_journal_name(std::string_view name) {
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

void RenameJournal::finish() {
    if (path_.empty()) return;
    (void)platform::remove_file(path_);
    lock_.release();
    path_.clear();
}

Result<RenameJournal> rename_journal_write(const std::string& folder, const std::vector<RenameJournalEntry>& entries) {
    static std::atomic<std::uint64_t> counter{0};
    RenameJournal journal;
    journal.path_ = platform::join_path(
        folder, fmt::format("{}{}-{}{}", kPrefix, platform::current_process_id(), counter++, kSuffix));
    // Written and locked under a name recovery does not read, then renamed:
    // a journal name never shows a half-written or unlocked journal of a
    // running batch. The lock belongs to the open file and moves with it.
    const std::string draft = journal.path_ + std::string(kDraft);
    auto fd = platform::create_new_file(draft, 0600);
    if (!fd) return std::move(fd).take_error();
    auto fail = [&](Error e) -> Result<RenameJournal> {
        (void)platform::remove_file(draft);
        return e;
    };
    if (auto s = platform::write_all(fd->get(), serialise(entries)); !s) return fail(s.error());
    if (auto s = platform::sync_file(fd->get()); !s) return fail(s.error());
    auto lock = platform::try_lock_file(draft);
    if (!lock) return fail(lock.error());
    if (auto s = platform::rename_noreplace(draft, journal.path_); !s) return fail(s.error());
    journal.lock_ = std::move(*lock);
    if (auto s = platform::fsync_dir(folder); !s) {
        journal.finish();
        return s.error();
    }
    return journal;
}

std::size_t rename_journal_recover(const std::string& folder) {
    auto dir = platform::open_dir(folder);
    if (!dir) return 0;
    auto names = platform::dir_names(dir->get());
    if (!names) return 0;
    std::size_t settled = 0;
    for (const auto& name : *names) {
        if (!is_rename_journal_name(name)) continue;
        const std::string path = platform::join_path(folder, name);
        auto lock = platform::try_lock_file(path);
        if (!lock) continue;  // a running batch holds it
        auto text = platform::read_regular_file(path, 64 * 1024 * 1024, platform::Follow::No);
        if (!text) continue;
        const auto entries = parse(*text);
        if (!entries) continue;
        if (put_back(folder, *entries)) {
            (void)platform::remove_file(path);
            (void)platform::fsync_dir(folder);
            ++settled;
        }
    }
    return settled;
}

}  // namespace varnwick
