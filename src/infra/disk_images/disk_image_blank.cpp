/*
 * Checks the texts entered for a new disk image, builds the image in memory and stores it in a
 * server folder or a local one. blank_d64_create validates before it looks at the folder, so bad
 * input writes nothing. Both destinations get the bytes of the same builder, which relies on the
 * label and ID having been converted by the validation.
 */
#include "infra/disk_images/disk_image_blank.hpp"

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error shown(Message text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

std::optional<Error> name_refusal(const std::string& name) {
    if (auto problem = check_file_name(name)) {
        return shown(msg("Filename: {}", msg_of(name_problem_text(*problem))));
    }
    return std::nullopt;
}

// Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx): “é” is two bytes, 0xC3
// 0xA9, and counts as one. The text is not checked for being well formed.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

Result<BlankD64Form> blank_d64_validate(const std::string& file_name, const std::string& disk_label,
                                        const std::string& disk_id) {
    if (auto refusal = name_refusal(file_name)) return *refusal;
    // Without this test the name would become ".d64.d64", since a dot in first place does not
    // start an extension below.
    if (ascii_equal_ignore_case(file_name, ".d64")) {
        return shown(msg("Enter a filename before .d64."));
    }
    BlankD64Form form;
    form.file_name = file_name;
    const std::size_t dot = file_name.rfind('.');
    // "game.D64" has its dot at 4 and 8 - 4 = 4, so it is kept as typed; "game.d641" becomes
    // "game.d641.d64".
    const bool has_ext = dot != std::string::npos && dot != 0 && file_name.size() - dot == 4 &&
                         ascii_equal_ignore_case(std::string_view(file_name).substr(dot + 1), "d64");
    if (!has_ext) {
        form.file_name = fmt::format("{}.d64", file_name);
        // The name with its extension is not the one checked above, so it has to pass the check
        // itself.
        if (auto refusal = name_refusal(form.file_name)) return *refusal;
    }
    if (scalar_count(disk_id) != 2) {
        return shown(msg("The disk ID must contain exactly two PETSCII characters."));
    }
    auto label = petscii_encode_name(disk_label, msg("Disk label"));
    if (!label) return std::move(label).take_error();
    auto id = petscii_encode_disk_id(disk_id, msgc("disk_image_blank", "Disk ID"));
    if (!id) return std::move(id).take_error();
    form.disk_label = *label;
    form.disk_id = *id;
    return form;
}

std::vector<std::uint8_t> d64_build_blank_image(const BlankD64Form& form) {
    std::vector<std::uint8_t> image(kBlankD64Size, 0);
    // 91392 is 357 * 256: the 17 tracks of 21 sectors before track 18 come first.
    std::uint8_t* bam = image.data() + 91392;
    bam[0] = 0x12;
    bam[1] = 0x01;
    bam[2] = 0x41;
    for (unsigned t = 1; t <= 35; ++t) {
        const unsigned sectors = t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
        // One bit per sector, set for free. Track 1 gives 0x1FFFFF, stored as 21, FF, FF, 1F.
        // Track 18 has 19 sectors and loses two, which gives 0x7FFFC, stored as 17, FC, FF, 07.
        std::uint32_t bits = (1u << sectors) - 1;
        if (t == 18) bits &= ~0x3u;  // the header and the first directory sector
        std::uint8_t* entry = bam + 4 * t;
        // Counted from the bits, so that the count and the bitmap cannot disagree.
        entry[0] = static_cast<std::uint8_t>(std::popcount(bits));
        entry[1] = static_cast<std::uint8_t>(bits);
        entry[2] = static_cast<std::uint8_t>(bits >> 8);
        entry[3] = static_cast<std::uint8_t>(bits >> 16);
    }
    std::copy(form.disk_label.begin(), form.disk_label.end(), bam + 0x90);
    bam[0xA0] = bam[0xA1] = 0xA0;
    bam[0xA2] = form.disk_id[0];
    bam[0xA3] = form.disk_id[1];
    bam[0xA4] = 0xA0;
    bam[0xA5] = 0x32;
    bam[0xA6] = 0x41;
    for (int i = 0xA7; i <= 0xAA; ++i) bam[i] = 0xA0;
    // The sector right after the header, 91392 + 256. Its first byte stays 0 from the fill, so the
    // directory chain ends here.
    std::uint8_t* dir = image.data() + 91648;
    dir[1] = 0xFF;
    return image;
}

Result<std::string> blank_d64_create(const std::string& folder, const std::string& file_name,
                                     const std::string& disk_label, const std::string& disk_id) {
    auto form = blank_d64_validate(file_name, disk_label, disk_id);
    if (!form) return std::move(form).take_error();
    // A server folder: only a C64 Ultimate's, written through a staging folder.
    if (auto remote = parse_remote_location(folder)) {
        return mounted_create_blank_d64(remote->server, remote->path, form->file_name, d64_build_blank_image(*form));
    }
    // An empty folder is ruled out first, and the disk is asked only about paths classed as local.
    const bool local_folder =
        !folder.empty() && place_classes(folder).where == PlaceClass::LocalFolder && platform::is_directory(folder);
    if (!local_folder) {
        return shown(msg("Open a local folder or an Ultimate FTP folder first."));
    }
    const std::string target = path_join(folder, form->file_name);
    const auto image = d64_build_blank_image(*form);
    Status s = platform::safe_write_bytes(target, platform::SafeWriteOptions::blank_d64(),
                                          std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    if (!s) {
        // A name clash gets a text of its own, with the final name including any extension added.
        // Other errors keep their kind and gain the target path.
        if (s.error().kind == ErrorKind::AlreadyExists) {
            return shown(msg("A file or folder named “{}” already exists.", form->file_name));
        }
        return Error(s.error().kind, msg("{}: {}", Message::outside(target), s.error().message));
    }
    return target;
}

}  // namespace varnwick
