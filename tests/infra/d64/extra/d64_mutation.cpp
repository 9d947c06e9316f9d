// Damages real disk images at random (fixed seed) and feeds them to every
// reading and writing entry point. Each call must return a result or one of
// the format layer's messages; the sanitizers catch any read out of bounds.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "d64_fixtures.hpp"
#include "domain/language.hpp"
#include "domain/petscii.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer.hpp"

using namespace varnwick;
using namespace varnwick::testing;

namespace {

// Builds a few sound disk images, then damages one working copy of each over and over, runs the
// readers and, for D64, the writer on it, and undoes the damage before the next round. An error is
// acceptable only if its English text fits one of the listed messages. Failed checks are counted
// and the run goes on, so one run can report several; the count decides the exit code. Trouble in
// the setup ends the program at once with code 2.
int g_failures = 0;
// Counts successful writes to damaged D64 images, including those that skipped every source; one
// damaged copy can add two.
unsigned g_writes = 0;

// Prints the first 20 failures only but counts them all, so a flood of messages cannot hide the
// result.
void fail(const std::string& what) {
    if (++g_failures <= 20) std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// The format layer's messages, "{}" standing for a filled-in value.
const char* const kMessages[] = {
    "Unsupported or incomplete {} image ({} bytes).",
    "Missing D64 disk header and allocation map.",
    "Missing or unreadable {} disk header.",
    "Invalid D64 track {}, sector {} ({}-track image).",
    "Invalid {} track {}, sector {}.",
    "Invalid {} directory chain at track {}, sector {}.",
    "The file is no longer in this D64 directory slot.",
    "The D64 error map reports a read error in this file's directory sector.",
    "This D64 entry is unclosed (splat).",
    "GEOS VLIR record containers cannot be extracted as a sequential file.",
    "D64 entries of type {} cannot be extracted.",
    "The file has an invalid or unreadable D64 sector chain.",
    "Invalid final D64 sector length.",
    "The D64 contains several entries named “{}”.",
    "D64 entry “{}” is locked.",
    "Only closed ordinary PRG and SEQ entries can be replaced (“{}”).",
    "This D64 DOS version is write-protected or uses a nonstandard format.",
    "GEOS disk images cannot be edited as ordinary 1541 disks.",
    "Inconsistent D64 allocation map on track {}.",
    "Writing requires the 1541 directory to stay on track 18.",
    "The allocation of unusual or unclosed D64 entry “{}” cannot be safely edited.",
    "Invalid final sector length for “{}”.",
    "Invalid empty chain for D64 entry “{}”.",
    "A D64 REL index disagrees with its allocated sector chains.",
    "D64 error table marks track {}, sector {} as damaged.",
    "The D64 allocation map marks used track {}, sector {} as free.",
    "D64 chains overlap or loop at track {}, sector {}.",
    "Cannot replace a file using reserved or extended tracks.",
    "The D64 directory is full.",
    "The D64 does not have enough free blocks for “{}”.",
};

// Whether `text` is `pattern` with its placeholders filled in.
bool fills(std::string_view pattern, std::string_view text) {
    // Works from left to right, one placeholder per call: the text before it must match exactly,
    // and the rest is handed to a further call.
    const auto hole = pattern.find("{}");
    if (hole == std::string_view::npos) return pattern == text;
    const auto head = pattern.substr(0, hole);
    // A text shorter than the head gives a shorter substring, which simply compares unequal.
    if (text.substr(0, head.size()) != head) return false;
    const auto rest = pattern.substr(hole + 2);
    const auto next = rest.find("{}");
    const auto literal = rest.substr(0, next);
    // Nothing literal follows when the placeholder ends the pattern or touches another one;
    // whatever text remains is then accepted.
    if (literal.empty()) return true;
    // Try every place the following literal text could start.
    for (auto at = text.find(literal, head.size()); at != std::string_view::npos; at = text.find(literal, at + 1)) {
        // The first place may be wrong when a value contains the literal itself. With the name “X”
        // is locked.”, the first match leaves text over and fails the exact comparison; the second
        // reaches the end and succeeds.
        if (fills(rest, text.substr(at))) return true;
    }
    return false;
}

// A message added to or reworded in the format layer must be changed in the list too, or the run
// reports it as unexpected.
bool known_message(const std::string& text) {
    for (const char* m : kMessages) {
        if (fills(m, text)) return true;
    }
    return false;
}

// Success passes without a check. Errors are rendered in English whatever the user's language,
// because the list is in English.
template <class T>
void expect_known(const Result<T>& r, const char* where) {
    if (!r.ok() && !known_message(word(Language::English, r.error().message))) fail(std::string(where) + ": unexpected message: " + word(Language::English, r.error().message));
}

// Without a sound base there is nothing to damage, so a failure here ends the program instead of
// being counted.
Bytes written(Bytes image, std::vector<D64WriteSource> sources) {
    auto r = d64_write_files(image, sources, false);
    if (!r.ok()) {
        std::fprintf(stderr, "cannot build base image: %s\n", word(Language::English, r.error().message).c_str());
        std::exit(2);
    }
    return r->image;
}

std::vector<D64WriteSource> some_files(unsigned count) {
    std::vector<D64WriteSource> out;
    for (unsigned i = 0; i < count; ++i) {
        // Sizes run 0, 397, 794 and so on and wrap at 3000, so file 8 has 176 bytes. The set thus
        // mixes an empty file with short and longer chains, and the third value alternates between
        // 0 and 1.
        out.push_back({"F" + std::to_string(i), pattern((i * 397) % 3000, i), std::uint8_t(i % 2)});
    }
    return out;
}

struct Base {
    std::string what;
    DiskImageKind kind;
    // Stays undamaged; the working copy is compared with it after the last round.
    Bytes bytes;
};

// Gives three images from our writer and three more when cc1541 is installed. Those come last, so
// the earlier ones receive the same damage with or without the tool.
std::vector<Base> base_images() {
    std::vector<Base> bases;
    // A directory sector holds 8 entries, so 20 files spread over three and give the damage a
    // chain to break.
    bases.push_back({"our writer, 3 directory sectors", DiskImageKind::D64, written(blank_d64(), some_files(20))});
    Bytes errors = blank_d64();
    add_error_table(errors, 1);
    bases.push_back({"error table", DiskImageKind::D64, written(errors, some_files(9))});
    bases.push_back({"42 tracks", DiskImageKind::D64, written(blank_d64(42), some_files(6))});
    if (!tool_available("cc1541")) return bases;
    TempDir dir;
    write_file(dir / "a.bin", pattern(2000, 7));
    write_file(dir / "b.bin", pattern(300, 8));
    // The extension decides the format both for cc1541 and for the kind recorded below.
    for (const std::string name : {"t.d64", "t.d71", "t.d81"}) {
        // Adds what the simple file sets above lack, such as REL and DEL entries and names or
        // flags given through cc1541's own options.
        const auto run = run_tool(
            {"cc1541", "-q", "-f",   "prog", "-w",  "a.bin", "-f",    "seq",          "-T",  "SEQ",   "-P",  "-w",
             "b.bin",  "-f", "rel",  "-T",   "REL", "-w",    "b.bin", "-f",           "del", "-T",    "DEL", "-w",
             "b.bin",  "-f", "open", "-O",   "-w",  "a.bin", "-f",    "#41#5c#c1#ff", "-w",  "b.bin", name},
            dir.path());
        if (run.exit_code != 0) {
            std::fprintf(stderr, "cc1541 failed: %s\n", run.out.c_str());
            std::exit(2);
        }
        bases.push_back({"cc1541 " + name, disk_image_kind(name), read_file(dir / name)});
    }
    return bases;
}

// What one round of damage changed, to be put back in reverse order: a byte
// and its old value, or a length change (the old length and, when the image
// shrank, the byte cut off). Undoing costs a few bytes where copying the base
// image cost up to 800 KB a round under the sanitizers.
struct Change {
    // For a length change this is the former length, not an offset.
    std::size_t at;
    std::uint8_t old;
    bool resized;
};
using Damage = std::vector<Change>;

// Every byte change must go through here: one made directly would not be undone and would stay for
// all later rounds.
void set_byte(Bytes& image, std::size_t at, std::uint8_t value, Damage& damage) {
    damage.push_back({at, image[at], false});
    image[at] = value;
}

void undo(Bytes& image, Damage& damage) {
    // Reverse order matters when one byte is hit twice: going 7, 1, 2 records 7 and then 1, and
    // only undoing the later record first ends at 7. It also restores the length before older
    // offsets are used.
    for (auto it = damage.rbegin(); it != damage.rend(); ++it) {
        if (!it->resized) {
            image[it->at] = it->old;
            continue;
        }
        // Must be worked out before the resize. An image cut from 1000 to 999 bytes is shorter
        // than the recorded 1000, so it grows back and byte 999 gets its old value; a lengthened
        // one just loses the extra byte.
        const bool shrank = image.size() < it->at;
        image.resize(it->at);
        if (shrank) image[it->at - 1] = it->old;
    }
    damage.clear();
}

// Damage aimed where the structure lives: the directory track, sector links
// and the allocation map, plus stray bytes and odd lengths now and then.
void mutate(Bytes& image, std::mt19937& rng, Damage& damage) {
    // The argument must not be zero, as it is a divisor.
    auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    const std::uint8_t specials[] = {0, 1, 2, 17, 18, 19, 20, 21, 35, 36, 40, 41, 53, 80, 0x80, 0xA0, 0xFF};
    // Half the values come from the list and half are random bytes. Either may equal the byte
    // already there, so a change can have no effect.
    auto value = [&]() -> std::uint8_t { return pick(2) ? specials[pick(std::size(specials))] : std::uint8_t(rng()); };
    // Counts whole 256-byte sectors only, once before the loop, although the loop may change the
    // length.
    const std::size_t sectors = image.size() / 256;
    // Tracks 1 to 17 have 21 sectors each, so track 18 starts at sector 357, byte 91392.
    const std::size_t dir_track_start = 357 * 256;
    const unsigned flips = 1 + unsigned(pick(6));
    for (unsigned i = 0; i < flips && !image.empty(); ++i) {
        // Of eight equal chances, three go to the directory track, two to sector links, and one
        // each to the D81 directory, any byte and the tail.
        switch (pick(8)) {
            case 0:
            case 1:
            case 2: {  // the header and directory track of a 1541/1571 disk
                // The value is drawn before the place, as `image[place] = value()` did.
                const std::uint8_t v = value();
                set_byte(image, std::min(image.size() - 1, dir_track_start + pick(19 * 256)), v, damage);
                break;
            }
            case 3: {  // the D81 directory track
                const std::uint8_t v = value();
                // Track 40 of a D81 starts at sector 39 * 40 = 1560, byte 399360. The D64 and D71
                // bases are shorter than that, so for them the minimum turns this case into a
                // change of the last byte.
                set_byte(image, std::min(image.size() - 1, std::size_t(1560 * 256) + pick(40 * 256)), v, damage);
                break;
            }
            case 4:
            case 5: {  // a sector link
                // The first two bytes of a sector hold the track and sector of the next one; one
                // of the two is chosen.
                const std::size_t at = pick(sectors) * 256 + pick(2);
                if (at < image.size()) set_byte(image, at, value(), damage);
                break;
            }
            case 6: {
                // Drawn in its own statement, because C++ does not fix the order in which function
                // arguments are evaluated and the random sequence must not depend on it.
                const auto v = std::uint8_t(rng());
                set_byte(image, pick(image.size()), v, damage);
                break;
            }
            default:  // the tail, where error tables live, or the length itself
                if (pick(8) == 0) {
                    // Recorded before the resize, while the last byte can still be read; that byte
                    // matters only if the image shrinks.
                    damage.push_back({image.size(), image.back(), true});
                    image.resize(pick(2) ? image.size() + 1 : image.size() - 1, 1);
                } else {
                    const std::uint8_t v = value();
                    // Reaches back at most 3200 bytes from the end, or over the whole image if it
                    // is shorter.
                    set_byte(image, image.size() - 1 - pick(std::min<std::size_t>(image.size(), 3200)), v, damage);
                }
                break;
        }
    }
}

// Checks that the D64 functions agree with one another on the same damaged bytes: listing with
// extraction, plan with write, and the written image with what went into it.
void check_d64(const Bytes& image) {
    auto parsed = d64_parse(image);
    expect_known(parsed, "parse");
    if (parsed.ok()) {
        for (const auto& e : parsed->entries) {
            auto data = d64_extract_file(image, e.slot);
            expect_known(data, "extract");
            // A listed size is a promise that the file extracts to exactly that many bytes; the
            // next check holds the reverse, that an entry without a size is refused.
            if (e.size && (!data.ok() || data->size() != *e.size)) fail("extract disagrees with the listed size");
            if (!e.size && data.ok()) fail("extracted an entry without a size");
        }
    }
    // F3 exists in the images from our writer and SEQ in those from cc1541, so existing names are
    // met as well as a new one. The order must match the sources below, since plan entries are
    // looked up by source index.
    const std::vector<std::string> names = {"MUTANT", "F3", "SEQ"};
    for (const bool replace : {false, true}) {
        auto plan = d64_plan_write(image, names, replace);
        expect_known(plan, "plan");
        const std::vector<D64WriteSource> sources = {
            {"MUTANT", pattern(300, 1), kWritePrg}, {"F3", pattern(600, 2), kWriteSeq}, {"SEQ", {}, kWritePrg}};
        auto result = d64_write_files(image, sources, replace);
        expect_known(result, "write");
        if (!result.ok()) continue;
        // Checked in this direction only: a write refused after a successful plan is not counted
        // as a failure.
        if (!plan.ok()) fail("write succeeded where the plan failed");
        ++g_writes;
        // Each of the three sources must land in exactly one of the counts.
        if (result->added + result->replaced + result->skipped != sources.size()) fail("counts do not add up");
        auto reread = d64_parse(result->image);
        if (!reread.ok()) {
            fail("written image does not parse: " + word(Language::English, reread.error().message));
            continue;
        }
        if (result->skipped == sources.size()) continue;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // A plan entry that tests false marks a source that is not to be written, so its data
            // is not looked for.
            if (!(*plan)[i]) continue;
            // The listing shows names converted from PETSCII, so the source name takes the same
            // way there and back before the comparison.
            const auto encoded = petscii_encode_name(sources[i].name, Message::outside("name"));
            const std::string shown = petscii_to_text(*encoded);
            bool found = false;
            for (const auto& e : reread->entries) {
                if (e.name != shown) continue;
                auto data = d64_extract_file(result->image, e.slot);
                found = data.ok() && *data == sources[i].data;
            }
            if (!found) fail("written file does not read back: " + sources[i].name);
        }
    }
}

}  // namespace

int main() {
    // Tries the matcher first, since one that accepted everything would hide every wrong message.
    // A filled-in message must match, a cut-off one must not, and a name with quotes inside must.
    if (!known_message("Invalid D64 track 1, sector 22 (35-track image).") || known_message("Invalid D64 track") ||
        !known_message("D64 entry “A “B”” is locked.")) {
        std::fprintf(stderr, "message matcher is broken\n");
        return 2;
    }
    const auto bases = base_images();
    // One generator serves all bases in turn, so a change to the list of bases or the number of
    // rounds also changes the damage done to later images.
    std::mt19937 rng(20261214);
    constexpr unsigned kPerBase = 700;
    unsigned listed = 0;
    unsigned refused = 0;
    Damage damage;
    for (const auto& base : bases) {
        Bytes image = base.bytes;
        for (unsigned n = 0; n < kPerBase; ++n) {
            mutate(image, rng, damage);
            // The write checks exist for D64 only; the view and extraction below run for every
            // kind.
            if (base.kind == DiskImageKind::D64) {
                check_d64(image);
            }
            auto view = disk_directory_view(base.kind, image);
            expect_known(view, "view");
            (view.ok() ? listed : refused)++;
            // Every file of a damaged image reads or is refused with a known text.
            if (auto files = disk_parse_files(base.kind, image); files.ok()) {
                for (const auto& e : files->entries)
                    expect_known(disk_extract_file(base.kind, image, e.slot), "extract");
            }
            // Must stay the last step of the round, after everything that reads the damaged bytes.
            undo(image, damage);
        }
        // Damage left behind by an incomplete undo would pile up over the 700 rounds; comparing
        // once at the end is enough to reveal it.
        if (image != base.bytes) fail("the damage to " + base.what + " was not undone");
    }
    // Listed and refused add up to the number of damaged copies, 4200 with all six bases; written
    // is a separate count.
    std::printf("%zu base images, %u damaged copies: %u listed, %u refused, %u written, %d failures\n", bases.size(),
                unsigned(bases.size()) * kPerBase, listed, refused, g_writes, g_failures);
    return g_failures == 0 ? 0 : 1;
}
