#pragma once
// The body of the search thread: the walk of every root, its filters, the
// contents test and the members of ZIP archives.
#include <cstdint>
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
// is still found, and stops at the first match.
ContentOutcome search_file_contents(const std::string& path, const ContentMatcher& matcher, const CancelFlag& cancel);

// Walks every root, then sends the pending hits and Done.
void search_thread_main(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
                        const RepaintNotifier& repaint);

}  // namespace varnwick
