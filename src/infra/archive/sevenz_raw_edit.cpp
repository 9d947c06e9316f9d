/*
 * Plans a rename or delete on a 7z archive and then carries it out. Planning reads the old header,
 * asks the rule about the entries in header order, and lets the files with data vote on whether
 * their folder stays. The result pairs a new header with the byte ranges to copy, and both come
 * from the same pass over the folders so that they agree. Writing puts the signature header, the
 * copied ranges and the new header one after another, then parses the output again and compares it
 * with the plan.
 */
#include "infra/archive/sevenz_raw_edit.hpp"

#include <algorithm>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/zip_directory.hpp"
#include "platform/fd_io.hpp"

namespace varnwick {
namespace {

// Bounds the memory for copying, and also how much is copied between two looks at the cancel flag.
constexpr std::size_t kCopyBlock = 1 << 20;

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

// One coder with this id is enough, wherever it stands in the folder's chain of coders.
bool encrypted(const SevenZipFolder& folder) {
    const std::vector<std::uint8_t> aes = {0x06, 0xF1, 0x07, 0x01};
    return std::any_of(folder.coders.begin(), folder.coders.end(), [&](const auto& c) { return c.id == aes; });
}

// The two headers describe the same entries, in order, with the same data.
bool same_entries(const SevenZipHeader& a, const SevenZipHeader& b) {
    // The counts must match before the loop below, which indexes both file lists with one counter.
    if (a.files.size() != b.files.size() || a.folders.size() != b.folders.size() || a.pack_sizes != b.pack_sizes) {
        return false;
    }
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const SevenZipFile& x = a.files[i];
        const SevenZipFile& y = b.files[i];
        if (x.name != y.name || x.has_stream != y.has_stream || x.is_dir != y.is_dir || x.size != y.size ||
            x.crc != y.crc || x.mtime != y.mtime || x.attributes != y.attributes) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<std::optional<SevenZipRawEdit>> sevenz_plan_raw_edit(const platform::RandomReadFile& file,
                                                            const EntryRule& rule) {
    auto read = sevenz_read_header(sevenz_source_of(file));
    if (!read) {
        // An unsupported header is not a failure: the empty result sends the caller to the system
        // library. Other read errors end the edit.
        if (read.error().kind == ErrorKind::Unsupported) return std::optional<SevenZipRawEdit>();
        return std::move(read).take_error();
    }
    SevenZipHeader& old = *read;
    for (const auto& folder : old.folders) {
        if (encrypted(folder)) return other(msg("Cannot update encrypted archives"));
    }

    // Each file's decision, and which folder holds each file's data.
    std::vector<bool> keep(old.files.size(), true);
    // SIZE_MAX marks an entry without data. Such entries have no say in a folder's fate, so an
    // empty file can be dropped whatever happens to the blocks around it.
    std::vector<std::size_t> folder_of(old.files.size(), SIZE_MAX);
    std::size_t folder = 0;
    std::uint64_t left_in_folder = old.folders.empty() ? 0 : old.folders[0].substreams;
    MemberPathParser paths;
    for (std::size_t i = 0; i < old.files.size(); ++i) {
        SevenZipFile& f = old.files[i];
        if (f.anti) return std::optional<SevenZipRawEdit>();
        if (!is_valid_utf8(f.name)) return other(msg("Unreadable archive member name"));
        if (f.has_stream) {
            // Files with data take the folders' substreams in order. This is a loop because a
            // folder may hold none: with substreams 2, 0, 1 the third such file moves past folder
            // 1 and lands in folder 2.
            while (folder < old.folders.size() && left_in_folder == 0) {
                ++folder;
                if (folder < old.folders.size()) left_in_folder = old.folders[folder].substreams;
            }
            // More files claim data than the folders hold substreams.
            if (folder >= old.folders.size()) return zip_corrupted_error();
            folder_of[i] = folder;
            --left_in_folder;
        }
        // The rule sees the stored name. A rename is then made in `old` itself, whose entries move
        // into the new header at the end.
        auto decision = rule(RuleEntry{paths.parse(f.name), f.name, f.is_dir});
        if (!decision) return std::move(decision).take_error();
        if (decision->action == EntryDecision::Action::Drop) keep[i] = false;
        if (decision->action == EntryDecision::Action::Rename) f.name = decision->new_name;
    }

    // A folder stays when every file in it stays, goes when every file goes.
    enum class Fate { Unset, Keep, Drop };
    std::vector<Fate> fate(old.folders.size(), Fate::Unset);
    for (std::size_t i = 0; i < old.files.size(); ++i) {
        if (folder_of[i] == SIZE_MAX) continue;
        const Fate wanted = keep[i] ? Fate::Keep : Fate::Drop;
        Fate& now = fate[folder_of[i]];
        // The second of two differing votes ends the plan: with a.txt kept and b.txt dropped in
        // one block, the fate is Keep when b.txt asks for Drop.
        if (now != Fate::Unset && now != wanted) return std::optional<SevenZipRawEdit>();
        now = wanted;
    }

    SevenZipRawEdit edit;
    SevenZipHeader& h = edit.header;
    const std::vector<std::size_t> first = old.first_pack_stream();
    // Offsets are absolute in the old file. With pack_pos 0 and sizes 100, 50, 70 the streams
    // start at 32, 132 and 182.
    std::uint64_t offset = kSevenZipSignatureHeaderSize + old.pack_pos;
    std::vector<std::uint64_t> stream_offset;
    for (std::uint64_t s : old.pack_sizes) {
        stream_offset.push_back(offset);
        offset += s;
    }
    for (std::size_t k = 0; k < old.folders.size(); ++k) {
        // A folder without files (never written in practice) is dropped too.
        if (fate[k] != Fate::Keep) continue;
        // The folder is copied unchanged, substream count included, which holds because all of its
        // files stay and keep their order.
        h.folders.push_back(old.folders[k]);
        for (std::size_t p = 0; p < old.folders[k].packed_streams.size(); ++p) {
            const std::size_t s = first[k] + p;
            h.pack_sizes.push_back(old.pack_sizes[s]);
            h.pack_crcs.push_back(old.pack_crcs[s]);
            auto& ranges = edit.ranges;
            // Neighbouring streams join into one range. In the example above, dropping the last
            // folder gives (32, 150), dropping the middle one gives (32, 100) and (182, 70).
            if (!ranges.empty() && ranges.back().first + ranges.back().second == stream_offset[s]) {
                ranges.back().second += old.pack_sizes[s];
            } else {
                ranges.emplace_back(stream_offset[s], old.pack_sizes[s]);
            }
        }
    }
    for (std::size_t i = 0; i < old.files.size(); ++i) {
        if (keep[i]) h.files.push_back(std::move(old.files[i]));
    }
    return std::optional<SevenZipRawEdit>(std::move(edit));
}

Status sevenz_write_raw_edit(const platform::RandomReadFile& file, const SevenZipRawEdit& edit, int output,
                             const CancelFlag& cancel) {
    // Built before the first write, so a header that cannot be encoded leaves the output
    // untouched.
    auto header = sevenz_header_bytes(edit.header);
    if (!header) return std::move(header).take_error();
    std::uint64_t packed = 0;
    for (const auto& r : edit.ranges) packed += r.second;
    // The kept sizes are known from the plan, so the header's place can be written before the
    // streams are copied.
    const auto start = sevenz_signature_header(packed, *header);
    if (Status s = platform::write_at(output, 0, start); !s) return s;
    std::uint64_t at = start.size();
    std::vector<std::uint8_t> block(kCopyBlock);
    for (const auto& [from, length] : edit.ranges) {
        std::uint64_t done = 0;
        while (done < length) {
            if (cancel.is_cancelled()) return cancelled_error();
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
            auto got = file.read_at(from + done, std::span(block.data(), want));
            if (!got) return std::move(got).take_error();
            // A short read is taken to mean that the archive ends inside a range its header
            // promised.
            if (*got != want) return zip_corrupted_error();
            if (Status s = platform::write_at(output, at, std::span(block.data(), want)); !s) return s;
            at += want;
            done += want;
        }
    }
    // Here `at` is 32 plus `packed`, the very place the signature header points to.
    if (Status s = platform::write_at(output, at, *header); !s) return s;
    at += header->size();

    // What was written must read back as the header planned.
    const SevenZipSource written{
        [output](std::uint64_t offset, std::span<std::uint8_t> out) { return platform::read_at(output, offset, out); },
        at};
    auto back = sevenz_read_header(written);
    if (!back) return std::move(back).take_error();
    if (!same_entries(*back, edit.header)) return other(msg("Archive write failed"));
    return {};
}

}  // namespace varnwick
