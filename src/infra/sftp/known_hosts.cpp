/*
 * Answers whether a server's key is known, changed or revoked according to known_hosts text, and
 * appends newly accepted keys to that file. A lookup goes line by line: the line is split into
 * words, its host field is matched in plain or hashed form, and its key is decoded and compared
 * with the offered one. Adding writes the same three-word form that the lookup reads. Both depend
 * on the base64 pair at the end, and both need the host text spelled the same way, port included.
 */
#include "infra/sftp/known_hosts.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "infra/sftp/sftp_packet.hpp"
#include "platform/app_dirs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the value: "A" is 0, "a" is 26, "0" is 52 and "/" is 63. Other
// characters, "=" included, give -1, so the decoder handles padding before it asks here.
int base64_value(char c) {
    const auto at = kBase64Alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Runs of blanks make no empty words, so a caller may take front() of any word. The words are
// views into the line and must not outlive its text.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool hashed_name_matches(std::string_view element, std::string_view host_text) {
    // "|1|" salt "|" hash, both base64: HMAC-SHA1 of the host keyed with the salt.
    if (element.substr(0, 3) != "|1|") return false;
    element.remove_prefix(3);
    const auto bar = element.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = base64_decode(element.substr(0, bar));
    auto hash = base64_decode(element.substr(bar + 1));
    // An HMAC-SHA1 is 20 bytes long; checking the stored hash's size here keeps the comparison
    // below from reading past its end.
    if (!salt || !hash || hash->size() != 20) return false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
              reinterpret_cast<const unsigned char*>(host_text.data()), host_text.size(), digest.data(),
              &digest_length)) {
        return false;
    }
    return digest_length == 20 && std::memcmp(digest.data(), hash->data(), 20) == 0;
}

// Tries the comma-separated names one by one, so "alpha,[beta]:2222" matches either name. The
// plain comparison is exact, including upper and lower case.
bool host_field_matches(std::string_view field, std::string_view host_text) {
    while (true) {
        const auto comma = field.find(',');
        const std::string_view element = field.substr(0, comma);
        if (element == host_text || hashed_name_matches(element, host_text)) return true;
        if (comma == std::string_view::npos) return false;
        field.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string ssh_key_type_of_blob(std::string_view blob) {
    SftpReader r(blob);
    auto type = r.string();
    return type ? std::string(*type) : std::string();
}

std::string server_key_fingerprint(std::string_view blob) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(blob.data(), blob.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        // Without a digest the whole key stands for itself: one key's
        // acceptance must never pass for another's.
        return "key " + base64_encode(blob);
    }
    // A SHA-256 digest of 32 bytes encodes to 44 characters, the last of them "="; 43 remain once
    // the padding is dropped.
    std::string encoded = base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return "SHA256:" + encoded;
}

// Port 2222 on "alpha" gives "[alpha]:2222". An entry added under one spelling is found again only
// under the same one.
std::string known_hosts_host_text(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return fmt::format("[{}]:{}", host, port);
}

std::string known_hosts_path() { return platform::home_folder() + "/.ssh/known_hosts"; }

KnownHostsAnswer known_hosts_lookup(std::string_view file_text, std::string_view host_text, const SshPublicKey& key) {
    KnownHostsAnswer changed, known;
    std::uint64_t line_number = 0;
    while (!file_text.empty()) {
        ++line_number;
        const auto end = file_text.find('\n');
        std::string_view line = file_text.substr(0, end);
        file_text.remove_prefix(end == std::string_view::npos ? file_text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        auto words = split_blanks(line);
        if (words.empty() || words[0].front() == '#') continue;
        bool revoked = false;
        if (words[0].front() == '@') {
            // Only revocations concern plain keys; certificate authorities do not.
            if (words[0] != "@revoked") continue;
            revoked = true;
            // With the marker gone, host, type and key sit at places 0, 1 and 2, as on a plain
            // line.
            words.erase(words.begin());
        }
        if (words.size() < 3 || !host_field_matches(words[0], host_text)) continue;
        auto blob = base64_decode(words[2]);
        if (!blob) continue;  // a damaged line says nothing about the server
        // The type comes from the decoded key itself; the type word on the line is not consulted.
        // A key of another type neither confirms nor contradicts the offered one.
        const std::string type = ssh_key_type_of_blob(*blob);
        if (type != key.type) continue;
        if (*blob == key.blob) {
            if (revoked) return {KnownHostsVerdict::Revoked, line_number};
            if (known.verdict == KnownHostsVerdict::NotFound) known = {KnownHostsVerdict::Known, line_number};
        } else if (!revoked && changed.verdict == KnownHostsVerdict::NotFound) {
            changed = {KnownHostsVerdict::Changed, line_number};
        }
    }
    if (changed.verdict != KnownHostsVerdict::NotFound) return changed;
    return known;
}

KnownHostsAnswer known_hosts_check(const std::string& file, std::string_view host_text, const SshPublicKey& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return known_hosts_lookup(text.str(), host_text, key);
}

Status known_hosts_add(const std::string& file, std::string_view host_text, const SshPublicKey& key) {
    const auto slash = file.rfind('/');
    // A bare file name or a file directly under the root needs no folder. Only the last folder of
    // the path is created, so its parent must exist.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return Error(ErrorKind::Other, msg("{}: {}", folder, platform::error_from_errno(errno).message));
        }
    }
    // Reading is needed for the look at the last byte, and O_APPEND puts the entry at the end
    // wherever that is when the write happens.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return Error(ErrorKind::Other, msg("{}: {}", file, platform::error_from_errno(errno).message));
    std::string line;
    struct stat st {};
    // Starts as a line feed so that an empty file, or a last byte that cannot be read, adds no
    // blank line.
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    }
    // Only a last line without its line feed needs one; a new file starts
    // with the entry itself.
    if (st.st_size > 0 && last != '\n') line.push_back('\n');
    line += fmt::format("{} {} {}\n", host_text, key.type, base64_encode(key.blob));
    const ssize_t written = ::write(fd, line.data(), line.size());
    // Kept before close, which may overwrite errno.
    const int saved = errno;
    ::close(fd);
    // A write that stops short sets no errno, so it is reported as a full disk.
    if (written != static_cast<ssize_t>(line.size())) {
        return Error(ErrorKind::Other,
                     msg("{}: {}", file, platform::error_from_errno(written < 0 ? saved : ENOSPC).message));
    }
    return {};
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes become one 24-bit number and then four 6-bit indexes: "Man" gives "TWFu". The
    // casts to unsigned bytes keep values above 127 from spreading sign bits over their
    // neighbours.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(v >> shift) & 63]);
    }
    // One or two bytes are left: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64_value(c);
        // Data after a "=" is refused, so padding can stand only at the end.
        if (v < 0 || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFF));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character carries 6 bits, less than one byte. Missing padding is accepted,
    // since only more than two "=" fail.
    if (count == 1 || padding > 2) return std::nullopt;
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" is 1232, and shifted right
    // by 4 it is 77, "M".
    if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xFF));
    // Three characters hold 18 bits with 2 of filler, giving two bytes: "TWE" becomes "Ma".
    if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xFF));
        out.push_back(static_cast<char>((bits >> 2) & 0xFF));
    }
    return out;
}

}  // namespace varnwick
