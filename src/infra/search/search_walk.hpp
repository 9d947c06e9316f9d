#pragma once
// The body of the search thread: the walk of every root, its filters, the
// contents test and the members of ZIP archives. Local folders are walked
// side by side; servers, shares and archives one folder at a time, though
// the contents of a ZIP's members are read side by side.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/search_patterns.hpp"
#include "infra/search/search_run.hpp"

namespace varnwick {

struct SearchWalkInput {
    SearchRequest request;
    MaskSet masks;
    std::optional<ContentMatcher> contents;
    SearchServices services;
};

// The contents of one file: a match (with its snippet), no match, or a read
// error. Files that are not regular files (FIFOs, devices) are never read.
struct ContentOutcome {
    enum class Kind : std::uint8_t { Match, NoMatch, ReadError, NotRegular, Cancelled } kind = Kind::NoMatch;
    std::string snippet;
};
// Reads in 1 MiB blocks with a 4 KiB overlap, so a match across two blocks
// is still found, and stops at the first match. One character more is kept
// on each side of what is searched, so that a line start or a word boundary
// at a block's edge is judged by the bytes the file has there.
// The block buffer is the caller's, made once for a whole walk: clearing
// 1 MiB for every small file would cost more than reading it.
inline constexpr std::size_t kContentChunk = 1u << 20;
inline constexpr std::size_t kContentOverlap = 4096;
inline constexpr std::size_t kContentContext = 4;  // the longest UTF-8 character
class ContentBuffer {
public:
    static constexpr std::size_t kSize = kContentChunk + kContentOverlap + kContentContext;
    ContentBuffer() : bytes_(new char[kSize]) {}
    char* data() { return bytes_.get(); }

private:
    std::unique_ptr<char[]> bytes_;
};
ContentOutcome search_file_contents(const std::string& path, const ContentMatcher& matcher, const CancelFlag& cancel,
                                    ContentBuffer& buffer);

// Walks every root, then sends the pending hits and Done.
void search_thread_main(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
                        const RepaintNotifier& repaint);

}  // namespace varnwick
