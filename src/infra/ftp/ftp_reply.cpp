/*
 * Scans buffered bytes for one reply, line by line, without reading from the network itself. The
 * outputs are written only once the closing line is found, so a caller can add bytes and scan
 * again from the start.
 */
#include "infra/ftp/ftp_reply.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// The code at the start of a line, or -1.
int code_of(std::string_view line) {
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !is_ascii_digit(line[1]) || !is_ascii_digit(line[2]))
        return -1;
    // "226" gives 2 * 100 + 2 * 10 + 6 = 226.
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// A line that ends a reply with `code`: the code, then a blank or nothing.
bool is_last_line(std::string_view line, int code) {
    return code_of(line) == code && (line.size() == 3 || line[3] == ' ');
}

}  // namespace

ReplyScan scan_reply(std::string_view buffered, FtpReply& reply, std::size_t& consumed) {
    std::string text;
    int code = -1;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = buffered.find('\n', pos);
        if (end == std::string_view::npos) {
            return buffered.size() > kMaxReplyBytes ? ReplyScan::Malformed : ReplyScan::Incomplete;
        }
        // end + 1 is the length of the reply so far, so the limit also holds for replies made of
        // many short lines.
        if (end + 1 > kMaxReplyBytes) return ReplyScan::Malformed;
        std::string_view line = buffered.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool first = code < 0;
        if (first) {
            code = code_of(line);
            if (code < 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return ReplyScan::Malformed;
        } else {
            text += '\n';
        }
        text.append(line);
        pos = end + 1;
        // For "211-Features", " MLST", "211 End" only the third line has the code followed by a
        // blank, so the scan stops there.
        if (is_last_line(line, code)) {
            reply.code = code;
            reply.text = std::move(text);
            consumed = pos;
            return ReplyScan::Complete;
        }
    }
}

}  // namespace varnwick
