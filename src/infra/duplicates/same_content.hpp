#pragma once
// Settling the files of one size by their contents, with as few reads and as
// little SHA-256 as the answer needs: first the first block of each; files
// whose first blocks agree are then read on alongside one another, the first
// of them hashed as it is read and the others compared with it byte for
// byte (equal bytes have the equal digest). A file that differs is hashed
// whole on its own afterwards, so that files equal among themselves but not
// to the first still find each other by digest.
#include <optional>
#include <span>
#include <string>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/duplicates/duplicate_scan.hpp"

namespace varnwick {

// One file of a size another file shares, as the comparing phase learns of it.
struct ContentCandidate {
    MediaFile file;
    std::optional<std::string> digest;  // of the whole file, once known
    std::optional<Error> failure;
};

// Files of one size (at least two): each gets its digest, or its failure, or
// neither when no other file of the set has its first block (its contents
// are then its own). A cancel ends it with the interrupted kind as the
// failure of the files not settled.
void settle_size_group(std::span<ContentCandidate* const> files, const CancelFlag& cancel);

// The file opened as itself, still the very file the walk listed (device,
// inode and size): a link put on the way since then can only lead to
// another file, which is refused here ("File changed during the scan").
Result<platform::Fd> open_listed(const MediaFile& file);

}  // namespace varnwick
