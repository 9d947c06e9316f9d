/*
 * Judges a file twice: by the extension of its name before it is read, and by its bytes
 * afterwards. The extension lists merely choose a path, so a binary file named .txt still fails in
 * decode_preview_text, which accepts UTF-8 without control characters. The errors and summary
 * pieces that the loaders share are built here too, which keeps their wording the same across
 * readers.
 */
#include "infra/preview/preview_text.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "domain/file_entry.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Entries are lower case without a dot, and their order does not matter to the linear search. The
// size must follow the list: too many entries do not compile, too few leave empty ones. An svg
// counts as text, so its source is shown.
constexpr std::array<std::string_view, 90> kTextExtensions = {
    "c",        "h",         "r",          "md",           "rs",
    "cc",       "cs",        "kt",         "go",           "py",
    "rb",       "js",        "ts",         "sh",           "ex",
    "hs",       "pl",        "pm",         "mk",           "txt",
    "log",      "rst",       "csv",        "tsv",          "xml",
    "htm",      "svg",       "css",        "yml",          "ini",
    "cfg",      "env",       "cpp",        "hpp",          "cxx",
    "kts",      "pyw",       "php",        "jsx",          "mjs",
    "cjs",      "tsx",       "vue",        "zsh",          "ps1",
    "bat",      "cmd",       "sql",        "lua",          "exs",
    "erl",      "hrl",       "tex",        "bib",          "srt",
    "vtt",      "text",      "json",       "html",         "scss",
    "sass",     "less",      "yaml",       "toml",         "conf",
    "java",     "bash",      "fish",       "psm1",         "psd1",
    "dart",     "diff",      "lock",       "jsonl",        "swift",
    "cmake",    "patch",     "config",     "svelte",       "gradle",
    "markdown", "gitignore", "properties", "editorconfig", "gitattributes",
};

constexpr std::array<std::string_view, 12> kImageExtensions = {"hif", "png",  "jpg",  "bmp",  "gif",  "ico",
                                                               "tif", "heic", "heif", "jpeg", "webp", "tiff"};

// Besides the codes below 32, this refuses 127 to 159, which are DEL and the C1 controls.
bool allowed_character(char32_t c) {
    if (c == 9 || c == 10 || c == 12 || c == 13) return true;
    if (c >= 32 && c <= 126) return true;
    return c >= 160;
}

// True when `tail` is the start of a well-formed UTF-8 sequence that the end
// of the data cut short.
bool incomplete_character(std::string_view tail) {
    if (tail.empty()) return false;
    const auto lead = static_cast<unsigned char>(tail[0]);
    // The number of continuation bytes that the lead byte calls for.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The narrowed second byte keeps out overlong forms (after E0 and F0), surrogates (after
        // ED) and values above U+10FFFF (after F4).
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    // With more than need bytes the sequence is not cut short, so the failure has another cause.
    // E2 82 passes as the start of a three-byte character; E2 82 AC does not.
    if (tail.size() > need) return false;
    for (std::size_t i = 1; i < tail.size(); ++i) {
        const auto b = static_cast<unsigned char>(tail[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return false;
    }
    return true;
}

}  // namespace

std::string preview_extension(std::string_view location) {
    std::string name;
    // Remote locations have their own name parser. A location without a name leaves the string
    // empty.
    if (place_classes(location).kind == LocationKind::Remote) {
        name = remote_file_name(location).value_or("");
    } else if (auto n = path_file_name(location)) {
        name = to_valid_utf8(*n);
    }
    return extension_of_name(name);
}

bool is_text_extension(std::string_view extension) {
    // Names such as README have no extension; they are let through, and their bytes decide.
    if (extension.empty()) return true;
    return std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) != kTextExtensions.end();
}

bool is_image_extension(std::string_view extension) {
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

Error not_text_error() {
    return Error(ErrorKind::InvalidData,
                 msg("Cannot preview this file as text: non-text or unsupported format"));
}

Error too_large_to_preview_error() {
    return Error(ErrorKind::FileTooLarge, msg("File is too large to preview"));
}

Error preview_interrupted() { return cancelled_error(); }

// Stops at the first bad or refused character. The bytes 61 E2 82 give "a" when truncated and an
// error when not; empty input gives an empty text.
Result<std::string> decode_preview_text(std::span<const std::uint8_t> bytes, bool truncated) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        auto c = next_code_point(text, pos);
        if (!c) {
            // Only an incomplete character at the very end of a cut-off read
            // is forgiven: everything before it is kept.
            if (truncated && incomplete_character(text.substr(start))) return std::string(text.substr(0, start));
            return not_text_error();
        }
        if (!allowed_character(*c)) return not_text_error();
    }
    return std::string(text);
}

Message preview_text_info(std::uint64_t full_size, bool checked) {
    Message info = preview_size(full_size) + Message::outside(" · ") + msgc("preview_text", "text");
    // Compares with the text limit, not with the bytes read, so it fits callers that read up to
    // that limit. A file of exactly 524,288 bytes gets no note.
    if (full_size > kPreviewTextLimit) info += msg(" · showing the beginning");
    if (!checked) info += preview_unchecked_note();
    return info;
}

Message preview_size(std::uint64_t bytes) { return size_message(bytes); }

Message preview_unchecked_note() {
    return msg(" · not checked: the member is too large to read through to the archive's check");
}

}  // namespace varnwick
