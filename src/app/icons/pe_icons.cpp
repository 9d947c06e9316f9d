/*
 * Walks a PE image from its DOS header to the section table and resource directory, then rebuilds
 * one icon group as an ICO file in memory. resources_of checks the headers and yields a Resources,
 * whose methods descend the tree by type, resource and language. Both public functions parse the
 * data afresh on each call and keep nothing between calls. Until the final copy into the ICO,
 * pictures are views into the caller's bytes, so those must outlive the call.
 */
#include "app/icons/pe_icons.hpp"

#include <algorithm>
#include <cstring>

namespace varnwick {
namespace {

constexpr std::uint32_t kIconType = 3;        // RT_ICON: one picture
constexpr std::uint32_t kIconGroupType = 14;  // RT_GROUP_ICON: the pictures of one icon

// Every read is checked against the end of the data: offsets come from the file.
struct Bytes {
    std::span<const std::uint8_t> data;
    // Subtracting from the size, rather than adding at and n, keeps a huge offset from wrapping
    // round: with 10 bytes, at 8 allows n up to 2.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
    // Little-endian; a read past the end gives 0, so callers for whom 0 is a valid value must ask
    // has() first.
    std::uint16_t u16(std::uint64_t at) const { return has(at, 2) ? data[at] | data[at + 1] << 8 : 0; }
    std::uint32_t u32(std::uint64_t at) const {
        return has(at, 4) ? std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
                                std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24
                          : 0;
    }
};

struct Section {
    std::uint32_t address, size, raw_offset, raw_size;
};

struct Resources {
    Bytes file;
    std::vector<Section> sections;
    std::uint64_t root = 0;  // file offset of the resource directory

    // Turns an address in the loaded image into a file offset. With address 0x1000, raw_offset
    // 0x400 and raw_size 0x200, rva 0x1010 gives 0x410, while 16 bytes at 0x11F8 run past the raw
    // data and give nothing.
    std::optional<std::uint64_t> offset_of_rva(std::uint32_t rva, std::uint32_t length) const {
        for (const Section& s : sections) {
            // The larger size decides which section owns the address; the part beyond raw_size has
            // no bytes in the file and is refused below.
            const std::uint32_t span = std::max(s.size, s.raw_size);
            if (rva < s.address || rva - s.address >= span) continue;
            const std::uint64_t inside = rva - s.address;
            if (inside + length > s.raw_size) return std::nullopt;
            const std::uint64_t at = std::uint64_t{s.raw_offset} + inside;
            if (!file.has(at, length)) return std::nullopt;
            return at;
        }
        return std::nullopt;
    }

    // The entries of a directory at `offset` (relative to the root): id (or
    // nothing for a named entry) and where it leads.
    struct Entry {
        std::optional<std::uint32_t> id;
        std::uint32_t target;  // high bit: a subdirectory
    };
    std::vector<Entry> entries(std::uint32_t offset) const {
        std::vector<Entry> out;
        const std::uint64_t at = root + offset;
        if (!file.has(at, 16)) return out;
        // The 16-byte header ends with two counts, named entries first, then numbered ones; the
        // 8-byte entries follow in that order.
        const std::uint32_t named = file.u16(at + 12), ids = file.u16(at + 14);
        for (std::uint32_t i = 0; i < named + ids; ++i) {
            const std::uint64_t e = at + 16 + std::uint64_t{i} * 8;
            // A table cut off by the end of the file keeps the entries that fit, which also bounds
            // the loop whatever the counts claim.
            if (!file.has(e, 8)) break;
            const std::uint32_t name = file.u32(e);
            out.push_back({(name & 0x80000000u) ? std::nullopt : std::optional(name), file.u32(e + 4)});
        }
        return out;
    }
    std::vector<Entry> subdirectory(const Entry& e) const {
        if (!(e.target & 0x80000000u)) return {};
        return entries(e.target & 0x7FFFFFFFu);
    }
    // The data of the first language of a named or numbered resource.
    std::optional<std::span<const std::uint8_t>> first_data(const Entry& e) const {
        for (const Entry& language : subdirectory(e)) {
            // Only a leaf describes data. The first leaf settles the result, even when it cannot
            // be read; later languages are not tried.
            if (language.target & 0x80000000u) continue;
            const std::uint64_t leaf = root + language.target;
            if (!file.has(leaf, 16)) return std::nullopt;
            const std::uint32_t size = file.u32(leaf + 4);
            // Directory offsets count from the root, but a leaf holds an image address, so it has
            // to go through the sections.
            const auto at = offset_of_rva(file.u32(leaf), size);
            if (!at) return std::nullopt;
            return file.data.subspan(*at, size);
        }
        return std::nullopt;
    }
    std::vector<Entry> of_type(std::uint32_t type) const {
        for (const Entry& e : entries(0))
            if (e.id == type) return subdirectory(e);
        return {};
    }
};

std::optional<Resources> resources_of(std::span<const std::uint8_t> data) {
    Resources r{Bytes{data}, {}, 0};
    const Bytes& f = r.file;
    if (!f.has(0, 64) || data[0] != 'M' || data[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = f.u32(0x3C);
    if (!f.has(pe, 24) || std::memcmp(data.data() + pe, "PE\0\0", 4) != 0) return std::nullopt;
    const std::uint32_t section_count = f.u16(pe + 6);
    const std::uint32_t optional_size = f.u16(pe + 20);
    const std::uint64_t optional = pe + 24;
    const std::uint16_t magic = f.u16(optional);
    // The data directories start at 112 in a PE32+ optional header and at 96 in a PE32 one; any
    // other magic leaves the offset at 0, which the next line rejects.
    const std::uint64_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    // Resources are the third 8-byte directory, at offset 16, so three must fit in the optional
    // header and be counted in the field just before them.
    if (directories == optional || directories + 3 * 8 > optional + optional_size) return std::nullopt;
    const std::uint32_t directory_count = f.u32(directories - 4);
    if (directory_count < 3) return std::nullopt;
    const std::uint32_t resource_rva = f.u32(directories + 16);
    for (std::uint32_t i = 0; i < section_count; ++i) {
        const std::uint64_t s = optional + optional_size + std::uint64_t{i} * 40;
        if (!f.has(s, 40)) return std::nullopt;
        r.sections.push_back({f.u32(s + 12), f.u32(s + 8), f.u32(s + 20), f.u32(s + 16)});
    }
    // Needs the sections filled in above, as the root is itself given as an image address.
    const auto root = r.offset_of_rva(resource_rva, 16);
    if (resource_rva == 0 || !root) return std::nullopt;
    r.root = *root;
    return r;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::size_t pe_icon_count(std::span<const std::uint8_t> file) {
    const auto r = resources_of(file);
    // Counts directory entries without opening them, so pe_icon_ico may still return nothing for a
    // counted group.
    return r ? r->of_type(kIconGroupType).size() : 0;
}

std::optional<std::vector<std::uint8_t>> pe_icon_ico(std::span<const std::uint8_t> file, std::int32_t index) {
    const auto r = resources_of(file);
    if (!r) return std::nullopt;
    const auto groups = r->of_type(kIconGroupType);
    const Resources::Entry* group = nullptr;
    if (index >= 0 && static_cast<std::size_t>(index) < groups.size()) group = &groups[static_cast<std::size_t>(index)];
    for (const auto& g : groups)
        if (index < 0 && g.id && std::int64_t{*g.id} == -std::int64_t{index}) group = &g;
    if (group == nullptr) return std::nullopt;
    const auto directory = r->first_data(*group);
    if (!directory) return std::nullopt;
    const Bytes d{*directory};
    const std::uint32_t count = d.u16(4);
    if (!d.has(0, 6) || count == 0 || !d.has(6, std::uint64_t{count} * 14)) return std::nullopt;
    const auto pictures = r->of_type(kIconType);

    // ICONDIR, one 16-byte ICONDIRENTRY per picture, then the pictures.
    std::vector<std::span<const std::uint8_t>> found;
    // Runs parallel to found: the offset in the group directory of each picture kept. Pictures
    // without readable data are left out of both, so the ICO's count and offsets match what is
    // written.
    std::vector<std::uint64_t> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t e = 6 + std::uint64_t{i} * 14;
        const std::uint32_t id = d.u16(e + 12);
        for (const auto& p : pictures) {
            if (p.id != id) continue;
            if (auto data = r->first_data(p)) {
                found.push_back(*data);
                entries.push_back(e);
            }
            break;
        }
    }
    if (found.empty()) return std::nullopt;
    std::vector<std::uint8_t> ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<std::uint32_t>(found.size()));
    // Pictures begin after the header and all entries: two pictures put the first at 6 + 32 = 38.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Group and ICO entries share their first 8 bytes; the size is taken from the data found,
        // and a file offset replaces the group's picture id.
        ico.insert(ico.end(), directory->begin() + static_cast<std::ptrdiff_t>(entries[i]),
                   directory->begin() + static_cast<std::ptrdiff_t>(entries[i] + 8));
        put32(ico, static_cast<std::uint32_t>(found[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(found[i].size());
    }
    // Must keep the order of the entries, whose offsets were summed in it.
    for (const auto& data : found) ico.insert(ico.end(), data.begin(), data.end());
    return ico;
}

}  // namespace varnwick
