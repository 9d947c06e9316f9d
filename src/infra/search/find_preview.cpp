/*
 * Builds the text preview of a search hit. find_preview_load decides from the kind of hit whether
 * to show a message, the stored snippet or the start of the file, and find_preview_from_bytes
 * splits what was read into lines and looks for the line of the match. FindPreviewLoader runs this
 * on a worker, which leaves the result in a state shared under a mutex until take() collects it.
 */
#include "infra/search/find_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/member_data.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

// Turns each run of Unicode spaces into one plain space and drops those at both ends: "  a \t b "
// becomes "a b". A space is written only when a later character follows, which is why a trailing
// run vanishes. Bytes that give no code point are copied unchanged.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool pending = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto cp = next_code_point(text, pos);
        if (cp && is_unicode_space(*cp)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) out += ' ';
        pending = false;
        out.append(text, at, pos - at);
    }
    return out;
}

// Counts code points rather than bytes, so the cut never falls inside a character; a shorter text
// comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

FindPreview with_message(const TextKey& text) {
    FindPreview p;
    p.message = msg_of(text);
    p.scroll_pending = true;
    return p;
}

}  // namespace

// Spaces are collapsed in the lines but not in `text`, so the caller must pass text with single
// spaces. An empty `text` would match the first line; find_preview_from_bytes guards against that.
std::optional<std::uint64_t> find_snippet_line(const std::vector<std::string>& lines, std::string_view text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (collapse_spaces(lines[i]).find(text) != std::string::npos) return i;
    }
    return std::nullopt;
}

FindPreview find_preview_from_bytes(std::string_view bytes, std::string_view mark, bool match_case,
                                    const std::optional<std::string>& snippet) {
    FindPreview p;
    p.scroll_pending = true;
    // Only the first 8192 bytes are tested for a zero byte, and the preview returned has neither
    // lines nor a message.
    if (bytes.substr(0, 8192).find('\0') != std::string_view::npos) return p;  // binary: a blank pane
    const std::string text = to_valid_utf8(bytes);
    std::size_t start = 0;
    while (start < text.size() && p.lines.size() < kFindPreviewLines) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::size_t stop = end;
        // A carriage return is dropped only in front of a newline: "a\r\nb" gives "a" and "b". A
        // newline at the very end adds no empty line, because `start` then equals the size and the
        // loop stops.
        if (!last && stop > start && text[stop - 1] == '\r') --stop;
        p.lines.push_back(first_chars(std::string_view(text).substr(start, stop - start), kFindPreviewLineChars));
        start = end + 1;
    }
    if (p.lines.empty()) return with_message(text_key("Empty file"));

    if (!mark.empty()) {
        // The needle is lowered once and each line as it is tested. The search sees the lines as
        // cut above, so a match beyond kFindPreviewLineChars is left to the snippet below.
        const std::string needle = match_case ? std::string(mark) : full_lower(mark);
        for (std::size_t i = 0; i < p.lines.size(); ++i) {
            const bool hit = match_case ? p.lines[i].find(needle) != std::string::npos
                                        : full_lower(p.lines[i]).find(needle) != std::string::npos;
            if (hit) {
                p.match_line = i;
                break;
            }
        }
    }
    if (!p.match_line && snippet) {
        std::string_view s = *snippet;
        while (s.starts_with("…")) s.remove_prefix(std::string_view("…").size());
        // Only the snippet's first 40 characters, trimmed, are looked for, so whatever follows
        // them cannot spoil the match.
        const std::string head = first_chars(s, 40);
        const std::string_view probe = trim_unicode_space(head);
        if (!probe.empty()) p.match_line = find_snippet_line(p.lines, probe);
    }
    return p;
}

FindPreview find_preview_load(const SearchHit& hit, std::string_view mark, bool match_case, const CancelFlag& cancel) {
    if (hit.is_dir) return with_message(text_key("Folder"));
    // Files on servers and shares are not read for the preview: F3 views them.
    const bool remote = place_classes(hit.path).on_server();
    // Tested before `remote`, so a member of an archive on a server gets this message too.
    if (hit.member) {
        return with_message(text_key("File inside a ZIP archive — preview unavailable"));
    }
    if (remote) {
        if (hit.snippet) {
            FindPreview p;
            p.lines.push_back(*hit.snippet);
            p.scroll_pending = true;
            return p;
        }
        return with_message(text_key("Press F3 to view the server file"));
    }
    // Only a regular file is read, checked on the open descriptor: a FIFO or
    // a device in the results never hangs the preview.
    platform::Fd fd(::open(hit.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A file of an archive searched as the root: its path runs through the
    // archive, which open() takes for a file where a folder should be.
    if (!fd.valid() && errno == ENOTDIR) {
        // This is the one read that `cancel` can stop; the plain read below is limited by its size
        // instead.
        auto member = archive_read_member(hit.path, kFindPreviewBytes, true, cancel);
        if (!member) return with_message(text_key("Failed to open the file"));
        const std::string_view bytes(reinterpret_cast<const char*>(member->bytes.data()), member->bytes.size());
        return find_preview_from_bytes(bytes, mark, match_case, hit.snippet);
    }
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return with_message(text_key("Failed to open the file"));
    }
    std::string bytes(kFindPreviewBytes, '\0');
    std::size_t got = 0;
    // One read may return less than asked for, so the loop goes on until the buffer is full, the
    // file ends or a read fails.
    while (got < bytes.size()) {
        auto n = platform::read_some(fd.get(), {reinterpret_cast<std::uint8_t*>(bytes.data() + got), bytes.size() - got});
        if (!n || *n == 0) break;  // a read error keeps what was read
        got += *n;
    }
    // Cuts off the unused zeros. Without this a 100-byte file would carry 524,188 zero bytes and
    // be shown as a blank binary pane.
    bytes.resize(got);
    return find_preview_from_bytes(bytes, mark, match_case, hit.snippet);
}

// Owned jointly by the loader and the worker's closure. The mutex guards `result`; `cancel` is how
// the destructor reaches the worker.
struct FindPreviewLoader::Shared {
    std::mutex mutex;
    std::optional<FindPreview> result;
    CancelFlag cancel;
};

FindPreviewLoader::FindPreviewLoader(SearchHit hit, std::string mark, bool match_case, RepaintNotifier repaint)
    : shared_(std::make_shared<Shared>()) {
    auto body = [shared = shared_, hit = std::move(hit), mark = std::move(mark), match_case, repaint] {
        FindPreview p = find_preview_load(hit, mark, match_case, shared->cancel);
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(p);
        }
        // Called once the result is stored and the lock released, so a frame it triggers can take
        // the preview at once.
        repaint();
    };
    // `body` is passed without a move because the fallback below may still have to call it.
    auto thread = spawn_worker("find-preview", kDefaultWorkerStack, body);
    if (thread) {
        thread_ = std::move(*thread);
    } else {
        body();  // no thread to be had: load here rather than show nothing
    }
}

FindPreviewLoader::~FindPreviewLoader() {
    // Cancelling has to come before the join, or the destructor would wait for the whole archive
    // read.
    shared_->cancel.cancel();
    if (thread_.joinable()) thread_.join();
}

std::optional<FindPreview> FindPreviewLoader::take() {
    std::lock_guard lock(shared_->mutex);
    // std::exchange leaves the slot empty; a plain move would leave the optional engaged, and a
    // second call would return a hollow preview.
    return std::exchange(shared_->result, std::nullopt);
}

}  // namespace varnwick
