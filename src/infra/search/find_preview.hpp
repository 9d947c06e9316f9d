#pragma once
// The beginning of a found file for the find dialog's preview, scrolled to
// the line of the match. Loaded on a worker of its own so that a slow disk
// never holds a frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/search_request.hpp"

namespace varnwick {

inline constexpr std::size_t kFindPreviewBytes = 524'288;
inline constexpr std::size_t kFindPreviewLines = 5000;
inline constexpr std::size_t kFindPreviewLineChars = 600;

struct FindPreview {
    std::optional<std::uint64_t> match_line;
    std::vector<std::string> lines;
    std::optional<Message> message;
    bool scroll_pending = false;
};

// What the preview shows for bytes read from the start of a local file.
FindPreview find_preview_from_bytes(std::string_view bytes, std::string_view mark, bool match_case,
                                    const std::optional<std::string>& snippet);
std::optional<std::uint64_t> find_snippet_line(const std::vector<std::string>& lines, std::string_view text);
// Reads the hit (bounded) and builds its preview; runs on any thread. A
// hit whose path leads through an archive on this machine (an archive
// searched as the root) is read as that member; `cancel` stops that read.
FindPreview find_preview_load(const SearchHit& hit, std::string_view mark, bool match_case,
                              const CancelFlag& cancel = CancelFlag());

// One preview being loaded. Dropping it stops the read and waits for it.
class FindPreviewLoader {
public:
    FindPreviewLoader(SearchHit hit, std::string mark, bool match_case, RepaintNotifier repaint);
    ~FindPreviewLoader();
    FindPreviewLoader(const FindPreviewLoader&) = delete;
    FindPreviewLoader& operator=(const FindPreviewLoader&) = delete;

    // The preview once it is ready; taken once.
    std::optional<FindPreview> take();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    WorkerThread thread_;
};

}  // namespace varnwick
