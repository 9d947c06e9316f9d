#pragma once
// Writing PRG and SEQ files into a D64 image held in memory. The writer
// returns a complete new image or a message, never a half-changed one, and
// refuses any image whose allocation it cannot fully account for.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "domain/petscii.hpp"
#include "domain/result.hpp"
#include "infra/d64/format.hpp"

namespace varnwick {

inline constexpr std::uint8_t kWritePrg = 0;
inline constexpr std::uint8_t kWriteSeq = 1;

struct D64WriteSource {
    std::string name;  // encoded to PETSCII; quoted as given in the free-blocks message
    std::vector<std::uint8_t> data;
    std::uint8_t file_type = kWritePrg;  // kWritePrg or kWriteSeq
};

enum class D64WriteAction : std::uint8_t { New = 0, Replace = 1, Skip = 2 };

struct D64NameMapping {
    PetsciiName name{};
    D64WriteAction action = D64WriteAction::New;
    std::uint64_t slot = 0;  // the entry replaced, for Replace
};

struct D64ImportResult {
    std::vector<std::uint8_t> image;
    std::size_t added = 0;
    std::size_t replaced = 0;
    std::size_t skipped = 0;
};

// Writes every source as a new entry, or over the entry of the same name when
// `replace` is set (skipping it otherwise).
Result<D64ImportResult> d64_write_files(std::span<const std::uint8_t> bytes, std::span<const D64WriteSource> sources,
                                        bool replace);

// Which sources would be written (true) or skipped (false); checks the names only.
Result<std::vector<bool>> d64_plan_write(std::span<const std::uint8_t> bytes, std::span<const std::string> names,
                                         bool replace);

// One mapping per source name, in source order.
Result<std::vector<D64NameMapping>> d64_map_names(std::span<const std::uint8_t> bytes,
                                                  std::span<const D64DirEntry> entries,
                                                  std::span<const std::string> names, bool replace);

}  // namespace varnwick
