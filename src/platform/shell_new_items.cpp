/*
 * Finds the user's templates and makes new folders, empty files and copies of templates. The three
 * create functions share first_free, which walks through candidate names and calls a small
 * function that tries to make the item. That attempt is itself the test for a free name, so no gap
 * lies between checking and creating. create_from_template keeps the descriptor opened by the
 * successful attempt, fills it through copy_into, and removes the new file again if the copy
 * fails.
 */
#include "platform/shell_new_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/app_dirs.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

// Enough for every sensible folder; a folder full of numbered copies ends
// with the "exists" error instead of looping for ever.
constexpr unsigned kMaxNumber = 10000;

// Tries `make` with the name, then its numbered forms, while it answers
// EEXIST; returns the path made.
template <class Make>
Result<std::string> first_free(const std::string& folder, const std::string& name, Make make) {
    // The name must be a single component, so that the item lands directly inside `folder`.
    if (has_nul(folder) || has_nul(name) || name.empty() || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return error_from_errno(EINVAL, name);
    // With "a.txt" the tries are "a.txt", "a (2).txt", "a (3).txt" and so on. `make` must return 0
    // on success and otherwise leave its reason in errno, since only EEXIST moves on to the next
    // number.
    for (unsigned n = 1; n <= kMaxNumber; ++n) {
        const std::string path = join_path(folder, n == 1 ? name : numbered_name(name, n));
        if (make(path) == 0) return path;
        if (errno != EEXIST) return error_from_errno(errno, path);
    }
    return error_from_errno(EEXIST, join_path(folder, name));
}

Status copy_into(int from, int to) {
    char buf[64 * 1024];
    while (true) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno);
        }
        if (n == 0) return {};
        // write may take fewer bytes than asked, so the rest is offered again from `off` until the
        // whole block is out.
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(to, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return error_from_errno(errno);
            }
            off += w;
        }
    }
}

}  // namespace

std::optional<std::string> templates_folder() {
    const std::string home = home_folder();
    std::string base;
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && v[0] == '/')
        base = v;
    else
        base = join_path(home, ".config");
    // This default stands when the file is absent or has no usable line. The loop does not stop at
    // a match, so the last usable line wins.
    std::optional<std::string> folder = join_path(home, "Templates");
    if (FILE* f = std::fopen(join_path(base, "user-dirs.dirs").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::string_view l(line);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
            constexpr std::string_view key = "XDG_TEMPLATES_DIR=";
            if (!l.starts_with(key)) continue;
            l.remove_prefix(key.size());
            if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
            std::string value;
            if (l.starts_with("$HOME")) {
                // "$HOME/Vorlagen" keeps "/Vorlagen" after the five characters of "$HOME" and is
                // appended to the home folder.
                value = home + std::string(l.substr(5));
            } else if (l.starts_with("/")) {
                value = std::string(l);
            } else {
                continue;
            }
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            // Trailing slashes are gone by now, so "$HOME/" also compares equal to the home folder
            // and gives nothing.
            folder = value == home ? std::nullopt : std::optional<std::string>(value);
        }
        std::fclose(f);
    }
    return folder;
}

std::vector<FileTemplate> list_templates(const std::string& folder) {
    std::vector<FileTemplate> out;
    auto reader = DirReader::open(folder);
    if (!reader) return out;
    DirReader::Item item;
    while (true) {
        auto more = reader->next(item);
        // An error in the middle of the listing ends it like the normal end does; what was found
        // so far is kept.
        if (!more || !*more) break;
        if (item.name.empty() || item.name[0] == '.') continue;
        const std::string path = join_path(folder, item.name);
        auto meta = stat_path(path, Follow::Yes);
        if (!meta || !meta->is_regular()) continue;
        std::string label(item.name);
        // Only the last extension goes: "report.tar.gz" is labelled "report.tar".
        if (const auto dot = label.rfind('.'); dot != std::string::npos && dot > 0) label.resize(dot);
        out.push_back({std::move(label), path});
    }
    // "letter.doc" and "letter.odt" share the label "letter"; the path then decides, so the order
    // does not depend on how the folder was read.
    std::sort(out.begin(), out.end(), [](const FileTemplate& a, const FileTemplate& b) {
        return a.label != b.label ? a.label < b.label : a.path < b.path;
    });
    return out;
}

std::string numbered_name(const std::string& name, unsigned n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    // Without a dot, or with only a leading one, the number goes at the end: ".profile" becomes
    // ".profile (2)", while "a.tar.gz" becomes "a.tar (2).gz".
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

Result<std::string> create_new_folder(const std::string& folder, const std::string& name) {
    return first_free(folder, name, [](const std::string& p) { return ::mkdir(p.c_str(), 0777); });
}

Result<std::string> create_empty_file(const std::string& folder, const std::string& name) {
    return first_free(folder, name, [](const std::string& p) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return -1;
        ::close(fd);
        return 0;
    });
}

Result<std::string> create_from_template(const std::string& folder, const std::string& template_path) {
    if (has_nul(template_path)) return error_from_errno(EINVAL, template_path);
    // Only a regular file is read: a FIFO or device among the templates
    // must not hang the interface.
    const int from = ::open(template_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return error_from_errno(errno, template_path);
    struct stat st {};
    // The type is asked of the open descriptor, so it describes the very file that is read below.
    if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(from);
        return error_from_errno(EINVAL, template_path);
    }
    int to = -1;
    // `to` outlives the call: failed tries leave it at -1, and the successful one leaves the
    // descriptor the copy writes to.
    auto made = first_free(folder, std::string(last_component(template_path)), [&](const std::string& p) {
        to = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        return to < 0 ? -1 : 0;
    });
    if (!made) {
        ::close(from);
        return made;
    }
    Status copied = copy_into(from, to);
    ::close(from);
    // Some file systems report a failed write only at close, so its result counts, but an earlier
    // copy error is kept.
    if (::close(to) != 0 && copied) copied = error_from_errno(errno, *made);
    // A half-written copy must not stay behind looking like a finished file.
    if (!copied) {
        ::unlink(made->c_str());
        return copied.error();
    }
    return made;
}

}  // namespace varnwick::platform
