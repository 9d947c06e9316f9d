/*
 * Parses the box structure of a HEIF file just far enough to learn the sizes of its images,
 * without decoding. Boxes are split into views over the file's bytes, and the small readers for
 * each metadata box fill a shared map of items keyed by id, in whatever order the boxes come. The
 * two public functions then follow the primary item to the image it shows and work out its canvas;
 * one returns that size, the other compares the sizes found with the limits and with each other.
 * Everything kept points into the caller's bytes, which must outlive the parse.
 */
#include "infra/preview/heif_items.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "infra/preview/hevc_sps.hpp"

namespace varnwick {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Big-endian fields read in order; a read past the end marks the reader bad
// and gives 0, so that a short box is found once at the end of its parse.
class Reader {
public:
    explicit Reader(Bytes bytes) : bytes_(bytes) {}
    // The position stays within the bytes, so the subtraction can't wrap. A width of 0 reads
    // nothing and gives 0, which read_iloc relies on for absent fields. The bytes 00 00 01 2C read
    // with width 4 give 300. Above width 8 the leading bytes are shifted out.
    std::uint64_t uint(std::size_t width) {
        if (bytes_.size() - pos_ < width) {
            bad_ = true;
            pos_ = bytes_.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += width;
        return v;
    }
    std::uint32_t u8() { return static_cast<std::uint32_t>(uint(1)); }
    std::uint32_t u16() { return static_cast<std::uint32_t>(uint(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    // Returns a view into the file's bytes, not a copy; box and item types depend on those bytes
    // staying in place.
    std::string_view four_cc() {
        if (bytes_.size() - pos_ < 4) {
            bad_ = true;
            pos_ = bytes_.size();
            return {};
        }
        std::string_view v(reinterpret_cast<const char*>(bytes_.data() + pos_), 4);
        pos_ += 4;
        return v;
    }
    // Empty after a failed read, which boxes_of would accept as a list of no boxes. Callers that
    // go on to parse the rest therefore check ok() first.
    Bytes rest() const { return bytes_.subspan(pos_); }
    bool ok() const { return !bad_; }
    bool at_end() const { return pos_ >= bytes_.size(); }

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

// A box with its header removed. Both members are views into the bytes it was parsed from.
struct Box {
    std::string_view type;
    Bytes body;
};

// The boxes laid one after another in `bytes`; nothing when one claims more
// than there is.
std::optional<std::vector<Box>> boxes_of(Bytes bytes) {
    std::vector<Box> out;
    Reader r(bytes);
    while (!r.at_end()) {
        // The size counts from the start of the box, header included, so the start is kept before
        // reading on.
        const Bytes at = r.rest();
        std::uint64_t size = r.u32();
        const std::string_view type = r.four_cc();
        std::size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, which makes the header
        // 16 bytes. A size of 0 means that the box runs to the end of the enclosing bytes.
        if (size == 1) {
            size = r.uint(8);
            header = 16;
        } else if (size == 0) {
            size = at.size();
        }
        // A size below the header would wrap the subtraction in the next line. The minimum of 8
        // also guarantees that each round moves forward, so the loop ends. A size of 20 with the
        // short header leaves a body of 12 bytes.
        if (!r.ok() || size < header || size > at.size()) return std::nullopt;
        out.push_back(Box{type, at.subspan(header, size - header)});
        r = Reader(at.subspan(size));
    }
    return out;
}

// The first match, as a pointer into the vector, valid while that vector is neither changed nor
// destroyed.
const Box* find_box(const std::vector<Box>& boxes, std::string_view type) {
    for (const Box& b : boxes) {
        if (b.type == type) return &b;
    }
    return nullptr;
}

// A piece of an item's data. The offset is added to the item's base, and a length of 0 means up to
// the end of the source.
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Put together from several boxes. Whichever mentions an id first creates the entry, so fields may
// still be at their defaults, the type included, when no other box describes the item.
struct Item {
    std::string_view type;
    // 0 places the extents in the file, 1 in the idat box; item_head reads nothing for other
    // values.
    std::uint32_t construction = 0;
    std::uint64_t base = 0;
    std::vector<Extent> extents;
    std::optional<HeifCanvas> declared;       // from its ispe property
    std::vector<std::uint32_t> derived_from;  // its dimg references
    Bytes hevc_config;                        // its hvcC property
};

// What the metadata readers fill. The file and idat views are the two sources that item extents
// can point into.
struct Container {
    Bytes file;
    Bytes idat;
    std::uint32_t primary = 0;
    std::map<std::uint32_t, Item> items;
};

// The version byte and three flag bytes come first, as in the other readers for versioned boxes.
// Version 0 stores a 16-bit item id, later ones 32 bits.
bool read_pitm(Bytes body, Container& c) {
    Reader r(body);
    const std::uint32_t version = r.u8();
    r.uint(3);
    c.primary = version == 0 ? r.u16() : r.u32();
    return r.ok();
}

bool read_iinf(Bytes body, Container& c) {
    Reader r(body);
    const std::uint32_t version = r.u8();
    r.uint(3);
    // The entry count is skipped: the entries are boxes themselves and are walked until the body
    // ends.
    r.uint(version == 0 ? 2 : 4);
    if (!r.ok()) return false;
    auto entries = boxes_of(r.rest());
    if (!entries) return false;
    for (const Box& infe : *entries) {
        if (infe.type != "infe") continue;
        Reader e(infe.body);
        const std::uint32_t v = e.u8();
        e.uint(3);
        if (v < 2) continue;  // without an item type: never an image
        const std::uint32_t id = v == 2 ? e.u16() : e.u32();
        // Skips the item's protection index, which sits between the id and the type.
        e.u16();
        const std::string_view type = e.four_cc();
        if (!e.ok()) return false;
        c.items[id].type = type;
    }
    return true;
}

// Field widths vary per file and are given in nibbles at the start. A first byte of 0x44 means
// 4-byte offsets and 4-byte lengths, and a zero nibble means that the field is absent and reads as
// 0.
bool read_iloc(Bytes body, Container& c) {
    Reader r(body);
    const std::uint32_t version = r.u8();
    r.uint(3);
    const std::uint32_t sizes = r.u8();
    const std::uint32_t more = r.u8();
    const std::size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
    const std::size_t index_size = version == 1 || version == 2 ? (more & 15) : 0;
    if (version > 2) return false;
    const std::uint32_t count = version < 2 ? r.u16() : r.u32();
    // Stopping at the first short read keeps a huge count in a small box from running on. The
    // extent loop below does the same.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t id = version < 2 ? r.u16() : r.u32();
        Item& item = c.items[id];
        item.construction = version == 0 ? 0 : (r.u16() & 15);
        r.u16();  // data reference index
        item.base = r.uint(base_size);
        const std::uint32_t extents = r.u16();
        // A second entry for the same id replaces the earlier extents instead of adding to them.
        item.extents.clear();
        for (std::uint32_t e = 0; e < extents && r.ok(); ++e) {
            r.uint(index_size);
            Extent x;
            x.offset = r.uint(offset_size);
            x.length = r.uint(length_size);
            item.extents.push_back(x);
        }
    }
    return r.ok();
}

// Keeps the dimg references in file order. The order matters: the first one is taken as the image
// behind an identity item and as the sample tile of a grid.
bool read_iref(Bytes body, Container& c) {
    Reader r(body);
    const std::uint32_t version = r.u8();
    r.uint(3);
    if (!r.ok()) return false;
    auto refs = boxes_of(r.rest());
    if (!refs) return false;
    for (const Box& ref : *refs) {
        if (ref.type != "dimg") continue;
        Reader x(ref.body);
        const std::uint32_t from = version == 0 ? x.u16() : x.u32();
        const std::uint32_t n = x.u16();
        std::vector<std::uint32_t>& to = c.items[from].derived_from;
        for (std::uint32_t i = 0; i < n && x.ok(); ++i) to.push_back(version == 0 ? x.u16() : x.u32());
        if (!x.ok()) return false;
    }
    return true;
}

bool read_iprp(Bytes body, Container& c) {
    auto children = boxes_of(body);
    if (!children) return false;
    const Box* ipco = find_box(*children, "ipco");
    // Without a property list there is nothing to attach, which is not an error; the items just
    // have no declared size.
    if (!ipco) return true;
    auto properties = boxes_of(ipco->body);
    if (!properties) return false;
    for (const Box& ipma : *children) {
        if (ipma.type != "ipma") continue;
        Reader r(ipma.body);
        const std::uint32_t version = r.u8();
        const std::uint32_t flags = static_cast<std::uint32_t>(r.uint(3));
        const std::uint32_t count = r.u32();
        for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
            const std::uint32_t id = version < 1 ? r.u16() : r.u32();
            const std::uint32_t n = r.u8();
            for (std::uint32_t a = 0; a < n && r.ok(); ++a) {
                // The top bit is a flag and is masked off, leaving a 7-bit or 15-bit index. The
                // byte 0x83 gives 3, which is the third property, at position 2.
                const std::uint32_t index = (flags & 1) ? (r.u16() & 0x7fff) : (r.u8() & 0x7f);
                // Indexes count from 1, and 0 stands for no property. One beyond the list is
                // skipped rather than failing the file.
                if (index == 0 || index > properties->size()) continue;
                const Box& property = (*properties)[index - 1];
                if (property.type == "hvcC") c.items[id].hevc_config = property.body;
                if (property.type != "ispe") continue;
                Reader p(property.body);
                p.uint(4);
                // Braced initialisation evaluates left to right, so width is read before height.
                // With parentheses the order would not be guaranteed.
                HeifCanvas size{p.u32(), p.u32()};
                if (!p.ok()) return false;
                c.items[id].declared = size;
            }
        }
        if (!r.ok()) return false;
    }
    return true;
}

// Fails as a whole when a box it reads is malformed, so callers get either a complete item map or
// nothing. Boxes of other types are ignored.
std::optional<Container> read_container(Bytes file) {
    auto top = boxes_of(file);
    if (!top) return std::nullopt;
    const Box* meta = find_box(*top, "meta");
    // The meta box starts with version and flags, so its children begin four bytes in; the size
    // test keeps subspan within range.
    if (!meta || meta->body.size() < 4) return std::nullopt;
    auto boxes = boxes_of(meta->body.subspan(4));
    if (!boxes) return std::nullopt;
    Container c;
    c.file = file;
    for (const Box& b : *boxes) {
        bool ok = true;
        if (b.type == "pitm") ok = read_pitm(b.body, c);
        if (b.type == "iinf") ok = read_iinf(b.body, c);
        if (b.type == "iloc") ok = read_iloc(b.body, c);
        if (b.type == "iref") ok = read_iref(b.body, c);
        if (b.type == "iprp") ok = read_iprp(b.body, c);
        if (b.type == "idat") c.idat = b.body;
        if (!ok) return std::nullopt;
    }
    // Later code looks up the primary item, so an id that no box has described ends the parse
    // here.
    if (!c.items.count(c.primary)) return std::nullopt;
    return c;
}

// The first bytes of an item's data (a derived image's description is short).
std::vector<std::uint8_t> item_head(const Container& c, const Item& item, std::size_t want) {
    std::vector<std::uint8_t> out;
    // An unknown construction method gets an empty source, from which no bytes are taken.
    const Bytes source = item.construction == 1 ? c.idat : item.construction == 0 ? c.file : Bytes{};
    for (const Extent& e : item.extents) {
        // Tested before the addition, which could otherwise wrap round to a small, valid-looking
        // offset. A bad extent ends the gathering, and the caller notices if the bytes so far are
        // too few.
        if (e.offset > UINT64_MAX - item.base) break;
        const std::uint64_t start = item.base + e.offset;
        if (start > source.size()) break;
        std::uint64_t length = e.length == 0 ? source.size() - start : e.length;
        // Cut to what the source holds and to what is still wanted. With 32 wanted and 20
        // gathered, the next extent adds at most 12 bytes. The break below keeps the last
        // subtraction from wrapping.
        length = std::min<std::uint64_t>({length, source.size() - start, want - out.size()});
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(start),
                   source.begin() + static_cast<std::ptrdiff_t>(start + length));
        if (out.size() >= want) break;
    }
    return out;
}

// Rows and columns keep their default of 1 for an overlay, which has no tiles.
struct Derived {
    HeifCanvas canvas;
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
};

// The canvas of a grid or overlay from its data; nothing for a coded image
// or data too short to say.
std::optional<Derived> derived_canvas(const Container& c, const Item& item) {
    const bool grid = item.type == "grid";
    if (!grid && item.type != "iovl") return std::nullopt;
    // 32 bytes cover both layouts: a grid needs at most 12 and an overlay 18 before its size has
    // been read.
    const std::vector<std::uint8_t> head = item_head(c, item, 32);
    Reader r(head);
    r.u8();  // version
    const std::uint32_t flags = r.u8();
    Derived d;
    if (grid) {
        // Counts are stored less one, so a byte of 3 means 4 rows, and the result lies between 1
        // and 256.
        d.rows = r.u8() + 1;
        d.columns = r.u8() + 1;
    } else {
        r.uint(8);  // the canvas fill colour
    }
    // The low flag bit selects 32-bit sizes instead of 16-bit ones.
    const std::size_t field = (flags & 1) ? 4 : 2;
    d.canvas.width = static_cast<std::uint32_t>(r.uint(field));
    d.canvas.height = static_cast<std::uint32_t>(r.uint(field));
    if (!r.ok()) return std::nullopt;
    return d;
}

// An identity derivation shows the image it derives from.
const Item* shown_item(const Container& c, std::uint32_t id) {
    // The limit of 8 lookups ends a chain of identity items that refer to each other in a circle;
    // such a chain gives null, as does a reference to an unknown item. An identity item without
    // references is returned itself.
    for (int depth = 0; depth < 8; ++depth) {
        auto it = c.items.find(id);
        if (it == c.items.end()) return nullptr;
        if (it->second.type != "iden" || it->second.derived_from.empty()) return &it->second;
        id = it->second.derived_from.front();
    }
    return nullptr;
}

Error heif_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

Status check_side_limits(HeifCanvas size, const DecodeLimits& limits) {
    if (size.width > limits.max_width || size.height > limits.max_height) return image_size_limit_error();
    return {};
}

// The decoder allocates the picture its parameter set describes, whatever
// the container declares; what it outputs must fit the declared size.
Status check_coded_size(const Item& item, const DecodeLimits& limits) {
    // Items without an HEVC configuration, or with one that can't be read, have no coded size to
    // compare and pass this check.
    if (item.hevc_config.empty()) return {};
    auto sps = hevc_picture_size(item.hevc_config);
    if (!sps) return {};
    if (Status s = check_decode_limits(sps->coded_width, sps->coded_height, limits); !s) return s;
    if (item.declared && (sps->width > item.declared->width || sps->height > item.declared->height)) {
        return heif_error(msg("{}: inconsistent image dimensions", "HEIF"));
    }
    return {};
}

}  // namespace

// The returned pointer from shown_item leads into the container, which therefore stays alive to
// the end of the function. A canvas from the item's own data wins over the declared size.
std::optional<HeifCanvas> heif_primary_canvas(std::span<const std::uint8_t> bytes) {
    auto c = read_container(bytes);
    if (!c) return std::nullopt;
    const Item* shown = shown_item(*c, c->primary);
    if (!shown) return std::nullopt;
    if (auto d = derived_canvas(*c, *shown)) return d->canvas;
    return shown->declared;
}

// An error found earlier hides later ones: declared sides come first, then coded sizes, then the
// primary image's canvas and tiles. A container that can't be parsed passes, as the decoder is
// left to report it.
Status heif_check_item_sizes(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    auto c = read_container(bytes);
    if (!c) return {};
    // Runs over all items rather than just the primary, so a grid's tiles are covered as well.
    for (const auto& [id, item] : c->items) {
        if (item.declared) {
            if (Status s = check_side_limits(*item.declared, limits); !s) return s;
        }
    }
    for (const auto& [id, item] : c->items) {
        if (Status s = check_coded_size(item, limits); !s) return s;
    }
    const Item* shown = shown_item(*c, c->primary);
    if (!shown) return {};
    auto derived = derived_canvas(*c, *shown);
    if (!derived) return {};
    const HeifCanvas canvas = derived->canvas;
    if (Status s = check_decode_limits(canvas.width, canvas.height, limits); !s) return s;
    // The derived canvas and the declared size must be equal here, whereas an HEVC picture may be
    // smaller than its declared size.
    if (shown->declared && (shown->declared->width != canvas.width || shown->declared->height != canvas.height)) {
        return heif_error(msg("{}: inconsistent image dimensions", "HEIF"));
    }
    // The first tile's declared size stands for all of them. Four columns of 512 give 2048 across,
    // and it is this full extent that is held to the limits, even when the canvas is smaller. The
    // products are 64-bit because 256 times a 32-bit side doesn't fit in 32.
    if (shown->type == "grid" && !shown->derived_from.empty()) {
        auto tile = c->items.find(shown->derived_from.front());
        if (tile != c->items.end() && tile->second.declared) {
            const std::uint64_t across = std::uint64_t{derived->columns} * tile->second.declared->width;
            const std::uint64_t down = std::uint64_t{derived->rows} * tile->second.declared->height;
            if (across > UINT32_MAX || down > UINT32_MAX) return heif_error(msg("{}: invalid tile dimensions", "HEIF"));
            if (across > limits.max_width || down > limits.max_height) return image_size_limit_error();
        }
    }
    return {};
}

}  // namespace varnwick
